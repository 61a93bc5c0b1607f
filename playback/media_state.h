#pragma once
// State of the renderer's media: the background layer's own view of its animation and the
// video item's watch, kept beside the renderer's members of the same layers.
#include <QImage>
#include <cstdint>

class TFormMovie;

struct MediaState {
  // The background animation's ColorMode.  The item's loader sets ContentColorMode afresh
  // for its own content after the background is loaded; the frames keep the mode they were
  // made in.
  int32_t BGColorMode = 0;
  // The frame of BGData that BGImage holds now; -1 when none.  A frame is drawn once, not
  // at every composition.
  int32_t BGDrawnFrame = -1;
  // An animation whose Fps is 0 has no frame interval: it stays on its first frame.
  bool BGStill = false;
  // The frame composed over the background, kept from frame to frame so composing allocates
  // nothing; it changes places with the screen once composed.
  QImage Composition;

  // Video item: scans of MovieScanTimer that found the player not yet really playing, and
  // whether the item's failure has been logged (one red line per item).
  int32_t MovieScansWithoutStart = 0;
  bool MovieFailureLogged = false;

  // The video window of the last video item, hidden and unloaded, kept for the next one.  A
  // window (with its player and video surface) made and destroyed for every item leaks the
  // video surface's software backing store inside Qt Multimedia (about 40 KB an item), so
  // the renderer keeps one for its lifetime; it is its child and goes with it.
  TFormMovie* SpareMovie = nullptr;
};

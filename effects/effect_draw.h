#pragma once
// What one effect routine gets to draw one step in one area.  The routines keep no state:
// each frame follows from the step and these inputs.
#include <QImage>
#include <QRect>
#include <cstdint>

#include "effects/fade_table.h"

// Where the area lies; Shift draws a different set of kinds in each.
enum class EffectPlace : uint8_t { WholeScreen, MainArea, SideArea };

struct EffectDrawArgs {
  const QImage* page = nullptr;      // the page image: screen size, or taller / wider
  const QImage* snapshot = nullptr;  // SrcPImage: the old content, screen size
  QImage* target = nullptr;          // the screen, or the black composition image
  QRect area;                        // screen pixels, already clipped to the target
  int32_t step = 0;                  // the area's plain step number
  uint8_t dirType = 0;
  bool exitPhase = false;       // Phase is PhaseExit
  bool overBackground = false;  // target is this frame's composition image, black at start
  EffectPlace place = EffectPlace::WholeScreen;
  int32_t pageHeight = 0;               // height of the page in pixels (tall whole-screen pages)
  int32_t tallPasses = 0;               // up-and-down scroll: passes done, 0..4
  uint8_t tallDir = 0;                  // up-and-down scroll: 0 rolls up, 1 rolls down
  FadeTableArray* fadeTable = nullptr;  // the renderer's FadeTable, rewritten by the fades
};

// The area's part of the page, unchanged, at its place.
void DrawPlainShow(const EffectDrawArgs& args);
// EffectType 0: plain show, fade (DirType 1, 2) and mirror (DirType 3, 4).
void DrawStopEffect(const EffectDrawArgs& args);
// EffectType 2: the edge, push and up-and-down kinds.
void DrawShiftEffect(const EffectDrawArgs& args);

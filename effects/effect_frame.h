#pragma once
// One frame of the running effects: the whole screen of an undivided page, or the main area,
// area 2 and area 3 of a divided page, each with its own pair and step, laid over the
// background when the item has one.  Plain data in, pixels out; the renderer window fills
// this record from its members at every tick.
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/effect_draw.h"
#include "effects/effect_types.h"
#include "effects/fade_table.h"

// One line of a divided page.
struct EffectFrameArea {
  QRect rect;  // screen pixels as configured (zoomed); clipped to the screen when drawn
  _STEffectPair effect{};
  int32_t step = 0;
  uint8_t done = 0;
  int32_t shown = 1;      // the line's display control value (environment / message page)
  uint8_t keepsPage = 0;  // a finished line is laid over the background also during the exit
  int32_t tallPasses = 0;
  uint8_t tallDir = 0;
  int32_t extraPages = 0;  // further widths the line runs into (curved scroll)
};

struct EffectFrame {
  const QImage* page = nullptr;      // page image
  const QImage* snapshot = nullptr;  // SrcPImage
  QImage* screen = nullptr;          // PaintBox image
  // Lays an image under the background (in place).  Empty when the item has no background.
  std::function<void(QImage&)> compose;
  // The composition image kept between frames (any size: it is made the screen's size), so
  // a frame over a background allocates nothing; it is exchanged with the screen once
  // composed, so it holds the screen's previous pixels afterwards.  Null: a frame of its own.
  QImage* composition = nullptr;
  uint8_t fileType = 0;
  int32_t divMode = 0;
  int32_t phase = 0;  // ItemPhase: 0 show, 1 end, 2 exit
  int32_t zoom = 1;
  int32_t lineCount = 0;
  // The call's arguments: step of the main area (times zoom), height and width.
  int32_t step = 0;
  int32_t height = 0;
  int32_t width = 0;
  _STEffectPair curEffect{};             // main area / whole screen
  std::array<EffectFrameArea, 3> areas;  // divided pages: main area, area 2, area 3
  int32_t pageHeight = 0;
  int32_t* runOut = nullptr;  // written before an Effect3D area is drawn
  FadeTableArray* fadeTable = nullptr;
  int32_t pageTurns = 0;   // PageTurns
  int32_t pageLayout = 0;  // PageLayout
  // Read by the blinks, the curved scroll, Test and the bouncing columns.
  int32_t programType = 0;
  int32_t moduleHeight = 0;
  const QImage* snapshot2 = nullptr;  // SrcPImage2
  std::vector<int32_t>* bounceOffsets = nullptr;
  std::vector<uint8_t>* bounceDirs = nullptr;
};

// An effect routine of one group, for the groups that have one.
using EffectRoutine = void (*)(const EffectDrawArgs&);
// The routine of an effect group, or null where the group draws the plain show (the whole
// screen) or the area's default (a division area).  Groups not in this table yet draw so too.
EffectRoutine EffectRoutineFor(int signedEffectType);

// Draws one frame.
void RenderFrame(EffectFrame& frame);

// An area rectangle from its settings keys, in units of 4 pixels: an end of 0 stands for the
// screen's right or bottom edge.  Multiplied by `zoom`.
QRect AreaFromKeys(int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t moduleWidth,
                   int32_t moduleHeight, int32_t zoom);

// RunOut of the curved scroll for an area `width` pixels wide (zoomed).
int32_t RunOutForWidth(int32_t width, int32_t zoom);

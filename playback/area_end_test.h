#pragma once
// When the effect of one screen area has ended: the end test that the display tick applies
// to the step it has just drawn, and the up-and-down scroll's passes.  Plain functions so
// the step numbering can be checked against the drawing without a window.
#include <cstdint>

#include "core/schedule_item.h"

// Lengths of one area in unzoomed pixels, as the display tick derives them.
struct AreaEndLengths {
  int32_t moveWidth = 0;    // MW: width over which the content moves
  int32_t moveHeight = 0;   // MH
  int32_t overhang = 0;     // OV: tall-scroll distance of area 1
  int32_t blindHeight = 0;  // BH
  int32_t blindWidth = 0;   // BW
  int32_t height = 0;       // the area's own height
};

// Which row of the end table matched; the display tick acts on it when all areas are done.
enum class AreaEndRow : uint8_t {
  Timed,       // a fixed number of steps (Stop, Blind, Curtain, Zoom, Rotate, Blink, Bounce)
  Test,        // Test in area 1: ends the item
  TallScroll,  // DirType 10 of the moving groups
  Move,        // the other DirTypes of the moving groups (Shift, Wipe, Effect3D ...)
};

struct AreaEndResult {
  bool ended = false;
  AreaEndRow row = AreaEndRow::Timed;
};

// area: 0 = whole screen or main area, 1 = area 2, 2 = area 3.
// widths, heights: AreaWidth[0..2], AreaHeight[0..2] unzoomed; infoPage: FileType 50..100.
AreaEndLengths AreaLengthsFor(int area, bool infoPage, const int32_t widths[3],
                              const int32_t heights[3], int32_t pageHeight);

// v / ceil(v / 16): the steps of a blind over v pixels (strips of at most 16).
int32_t BlindLimit(int32_t v);

// Tests the step just drawn.  When the effect goes on the step is advanced (the tall scroll
// also turns its passes); when it ends the counters are left as they are.
AreaEndResult TestAreaEnd(int area, const _STEffectPair& effect, const AreaEndLengths& lengths,
                          int32_t holdTime, int32_t& step, int32_t& passes, uint8_t& dir);

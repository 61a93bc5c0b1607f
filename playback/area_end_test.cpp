/*
 * Decides, for one screen area, whether the step just drawn ends its effect, and derives the
 * lengths that test measures against. The caller builds the lengths with AreaLengthsFor and hands
 * them to TestAreaEnd each tick with the step, pass and direction counters it keeps; TestAreaEnd
 * advances step only while the effect goes on.
 */
#include "playback/area_end_test.h"

#include <algorithm>

#include "effects/effect_types.h"

namespace {

bool InList(uint8_t v, std::initializer_list<DirType> list) {
  for (DirType d : list)
    if (static_cast<uint8_t>(d) == v) return true;
  return false;
}

// The five passes of the up-and-down scroll, L steps each, alternating direction.
bool TallScrollEnds(int32_t travel, int32_t& step, int32_t& passes, uint8_t& dir) {
  // Step runs 1 to travel in each pass; reaching travel flips the direction, counts a pass and
  // restarts step at 1. With passes at 4, reaching travel ends the scroll on its fifth pass,
  // counters untouched.
  if (step < travel) {
    ++step;
    return false;
  }
  if (passes >= 4) return true;
  dir = dir ? 0 : 1;
  ++passes;
  step = 1;
  return false;
}

}  // namespace

AreaEndLengths AreaLengthsFor(int area, bool infoPage, const int32_t widths[3],
                              const int32_t heights[3], int32_t pageHeight) {
  AreaEndLengths l;
  const int k = std::clamp(area, 0, 2);
  l.height = heights[k];
  if (k == 0) {
    // Area 0's overhang is how far the page stands beyond the area, else its own height: page 48
    // over height 16 gives 32, page 16 gives 16.
    l.overhang = pageHeight > heights[0] ? pageHeight - heights[0] : heights[0];
    l.moveWidth = infoPage ? widths[0] : widths[1];
    l.moveHeight = infoPage ? heights[0] : l.overhang;
  } else if (k == 1) {
    l.overhang = heights[1];
    l.moveWidth = infoPage ? widths[1] : widths[2];
    l.moveHeight = heights[1];
  } else {
    l.overhang = heights[2];
    l.moveWidth = widths[2];
    l.moveHeight = heights[2];
  }
  // Blind height is area 3's own height in area 3 and area 2's elsewhere, at least 16; only area
  // 3's blind width gets that minimum.
  l.blindHeight = std::max(k == 2 ? heights[2] : heights[1], 16);
  l.blindWidth = k == 2 ? std::max(widths[2], 16) : l.moveWidth;
  return l;
}

int32_t BlindLimit(int32_t v) {
  // A zero-wide area would divide by zero: it has one strip.
  const int32_t strips = std::max((v + 15) / 16, 1);
  // Example: v 40 gives 3 strips and a limit of 13.
  return v / strips;
}

AreaEndResult TestAreaEnd(int area, const _STEffectPair& effect, const AreaEndLengths& len,
                          int32_t holdTime, int32_t& step, int32_t& passes, uint8_t& dir) {
  const int type = SignedEffectType(effect);
  const uint8_t d = effect.DirType;
  const int32_t s = step;
  AreaEndResult r;
  bool ends = false;
  switch (type) {
    case static_cast<int>(EffectType::BlinkBG):
    case static_cast<int>(EffectType::BlinkText):
      ends = d == static_cast<uint8_t>(DirType::All) ? s > 90 : s > 80;
      break;
    case static_cast<int>(EffectType::ZoomOut):
    case static_cast<int>(EffectType::ZoomIn):
      ends = s >= 50;
      break;
    case static_cast<int>(EffectType::Rotate):
      ends = s >= 12;
      break;
    case static_cast<int>(EffectType::Stop):
      if (InList(d, {DirType::HoriMirror, DirType::VertMirror}))
        ends = s > 40;
      else if (InList(d, {DirType::BrightOn, DirType::BrightOff}))
        ends = s > 11;
      else
        ends = s > 1;
      break;
    case static_cast<int>(EffectType::ColumnBounce):
      ends = s > 10 * holdTime;
      break;
    case static_cast<int>(EffectType::Blind):
      if (InList(d, {DirType::Left, DirType::Right}))
        ends = s >= BlindLimit(len.blindHeight);
      else
        ends = area == 0 ? s >= BlindLimit(len.blindWidth) : s > BlindLimit(len.blindWidth);
      break;
    case static_cast<int>(EffectType::Curtain):
      // Every area draws the DirTypes other than 16 to 19 as HoriCenter, along the width,
      // and ends them as it does (in areas 2 and 3 too, where the halves meet at half the
      // width, not the height).
      if (InList(d, {DirType::VertSide, DirType::VertCenter}))
        ends = s >= len.height / 2;
      else
        ends = s >= len.moveWidth / 2;
      break;
    default:
      // Test ends by its own counts only in area 0; elsewhere it falls through to the scroll and
      // move rows.
      if (type == static_cast<int>(EffectType::Test) && area == 0) {
        r.row = AreaEndRow::Test;
        if (InList(d, {DirType::Left, DirType::Down}))
          ends = s > 16;
        else if (d == static_cast<uint8_t>(DirType::RightDown))
          ends = s > 31;
        else
          ends = s > 83;
        break;
      }
      if (d == static_cast<uint8_t>(DirType::UpDown)) {
        r.row = AreaEndRow::TallScroll;
        // Returns at once: TallScrollEnds has already advanced or reset step, so the shared
        // increment below must not run.
        r.ended = TallScrollEnds(area == 0 ? len.overhang : len.height, step, passes, dir);
        return r;
      }
      r.row = AreaEndRow::Move;
      // ShiftRight and LeftToAdd move over the width only in area 0; other areas measure them
      // against moveHeight.
      if (area == 0 ? InList(d, {DirType::Left, DirType::Right, DirType::ShiftLeft,
                                 DirType::ShiftRight, DirType::LeftToAdd})
                    : InList(d, {DirType::Left, DirType::Right, DirType::ShiftLeft}))
        ends = s >= len.moveWidth;
      else
        ends = s >= len.moveHeight;
      break;
  }
  r.ended = ends;
  if (!ends) ++step;
  return r;
}

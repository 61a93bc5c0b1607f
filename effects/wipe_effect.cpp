// EffectType 3 (Wipe): an edge sweeps across the area.  Nothing moves: the swept part shows
// the page at its own place (entry) or the part not yet swept keeps the old content (exit).
// Steps are pixels of the edge's travel (zoom 1).
#include <algorithm>

#include "effects/area_bands.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

// DirTypes 5, 6 and 8 sweep their own way; every other value sweeps upward.
DirType WipeDirection(uint8_t dir) {
  switch (static_cast<DirType>(dir)) {
    case DirType::Left:
    case DirType::Right:
    case DirType::Down:
      return static_cast<DirType>(dir);
    default:
      return DirType::Up;
  }
}

// The part of the area the edge has swept at step s, from `src`; `swept` false gives the
// part not yet swept.  s is already within the area.
void CopyPart(const AreaBands& p, DirType dir, int s, bool swept, const QImage& src) {
  const int w = p.w();
  const int h = p.h();
  switch (dir) {
    case DirType::Left:  // edge from the right edge toward the left
      if (swept)
        p.Columns(w - s, w, src, w - s);
      else
        p.Columns(0, w - s, src, 0);
      break;
    case DirType::Right:
      if (swept)
        p.Columns(0, s, src, 0);
      else
        p.Columns(s, w, src, s);
      break;
    case DirType::Down:
      if (swept)
        p.Rows(0, s, src, 0);
      else
        p.Rows(s, h, src, s);
      break;
    default:  // Up: from the bottom edge toward the top
      if (swept)
        p.Rows(h - s, h, src, h - s);
      else
        p.Rows(0, h - s, src, 0);
      break;
  }
}

}  // namespace

void DrawWipeEffect(const EffectDrawArgs& a) {
  const AreaBands p{a};
  const DirType dir = WipeDirection(a.dirType);
  const bool alongWidth = dir == DirType::Left || dir == DirType::Right;
  // The end step can pass the area (a tall page's height, a wide page's scroll width): those
  // steps keep the frame of the step that reached the far edge.
  const int s = static_cast<int>(std::clamp<int64_t>(a.step, 0, alongWidth ? p.w() : p.h()));
  // Without a background the entry's swept part only grows, so the area is blanked at its
  // first step only; an exit shrinks and blanks at every step.  Over a background the target
  // starts black at every frame.
  if (!a.overBackground && (a.exitPhase || a.step == 1)) p.Black();
  if (!a.exitPhase) {
    CopyPart(p, dir, s, true, *a.page);
    return;
  }
  CopyPart(p, dir, s, false, *a.snapshot);
  // A later page of a multi-page item comes in behind the edge in a division area.
  if (a.place != EffectPlace::WholeScreen && a.pageTurns > 0) CopyPart(p, dir, s, true, *a.page);
}

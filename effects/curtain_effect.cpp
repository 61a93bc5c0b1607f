// EffectType 5 (Curtain): the area is cut at its centre line into two halves that move like
// the wings of a curtain: in from the centre line or the edges (entry), out the same way
// (exit).  Halves are w div 2 (or h div 2) wide, so an odd size leaves its last column (row)
// to neither half.
#include <algorithm>

#include "effects/area_bands.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

enum class Wings : uint8_t { HoriSide, HoriCenter, VertSide, VertCenter };

// DirTypes 16, 18 and 19 have their own pattern; every other value is drawn as 17.
Wings WingsFor(uint8_t dir) {
  switch (static_cast<DirType>(dir)) {
    case DirType::HoriSide:
      return Wings::HoriSide;
    case DirType::VertSide:
      return Wings::VertSide;
    case DirType::VertCenter:
      return Wings::VertCenter;
    default:
      return Wings::HoriCenter;
  }
}

// One band copy along the pattern's axis: destination [from, to) from source `srcFrom`.
void Band(const AreaBands& p, bool columns, int from, int to, const QImage& src, int srcFrom) {
  if (columns)
    p.Columns(from, to, src, srcFrom);
  else
    p.Rows(from, to, src, srcFrom);
}

}  // namespace

void DrawCurtainEffect(const EffectDrawArgs& a) {
  const AreaBands p{a};
  const Wings wings = WingsFor(a.dirType);
  const bool columns = wings == Wings::HoriSide || wings == Wings::HoriCenter;
  const bool side = wings == Wings::HoriSide || wings == Wings::VertSide;
  const int size = columns ? p.w() : p.h();
  const int half = size / 2;
  // Steps past the half (a scroll width larger than the area) keep the last frame: the whole
  // page on entry, two empty parts on exit.
  const int s = static_cast<int>(std::clamp<int64_t>(a.step, 0, half));
  // A division area turns the next page of a multi-page item in with the entry pattern.
  const bool exitPattern = a.exitPhase && (a.place == EffectPlace::WholeScreen || a.pageTurns <= 0);
  if (!a.overBackground && (a.step == 1 || exitPattern)) p.Black();
  if (!exitPattern) {
    const QImage& page = *a.page;
    if (side) {  // the halves grow out of the centre line, outer edges leading
      Band(p, columns, half - s, half, page, 0);
      Band(p, columns, half, half + s, page, size - s);
    } else {  // the halves slide in from the edges, inner edges leading
      Band(p, columns, 0, s, page, half - s);
      Band(p, columns, size - s, size, page, half);
    }
    return;
  }
  const QImage& snap = *a.snapshot;
  if (side) {  // the halves leave at the edges; black widens from the centre
    Band(p, columns, 0, half - s, snap, s);
    Band(p, columns, half + s, 2 * half, snap, half);
  } else {  // the halves vanish into the centre line; black grows from the edges
    Band(p, columns, s, half, snap, 0);
    Band(p, columns, half, 2 * half - s, snap, half + s);
  }
}

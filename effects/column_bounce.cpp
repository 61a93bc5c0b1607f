// EffectType 13 (ColumnBounce) on the whole screen: the page's top 32 rows and bottom 32
// rows stay in place; between them the page is shown in 8-pixel columns, each under a black
// gap of its own that grows and shrinks by 8 pixels per step.  The gaps live in the
// renderer's BounceOffsets / BounceDirs (made when the item starts) and move at every step.
// Over a background the page instead slides down from the top, one row per step.
#include <algorithm>
#include <vector>

#include "effects/effect_draw.h"
#include "effects/raster.h"

namespace {

constexpr int kColumn = 8;   // pixels per bouncing column and per unit of offset
constexpr int kBand = 32;    // fixed rows at the top and at the bottom

void CopyPage(const EffectDrawArgs& a, int x, int y, int w, int h) {
  CopyBlock(*a.target, a.area, x, y, *a.page, x, y, w, h);
}

}  // namespace

void DrawColumnBounce(const EffectDrawArgs& a) {
  // A division area, and an item without gaps (speed 0 makes none), show the page plainly.
  if (a.place != EffectPlace::WholeScreen || !a.bounceOffsets || !a.bounceDirs ||
      a.bounceOffsets->empty()) {
    DrawPlainShow(a);
    return;
  }
  const int w = a.area.width();
  const int h = a.area.height();
  if (a.overBackground) {
    // The page's bottom s rows at the top of the (black) composition image.
    const int s = static_cast<int>(std::clamp<int64_t>(a.step, 0, h));
    CopyBlock(*a.target, a.area, 0, 0, *a.page, 0, h - s, w, s);
    return;
  }
  std::vector<int32_t>& offsets = *a.bounceOffsets;
  std::vector<uint8_t>& dirs = *a.bounceDirs;
  // An offset turns at 2 x (ModuleHeight - 4) units and at 0.
  const int64_t turn = 2 * (int64_t{a.moduleHeight} - 4);
  FillBlack(*a.target, a.area);
  CopyPage(a, 0, 0, w, kBand);
  const size_t columns = std::min(offsets.size(), dirs.size());
  for (size_t c = 0; c < columns; ++c) {
    int32_t& o = offsets[c];
    o = dirs[c] == 0 ? o + 1 : o - 1;
    if (o >= turn)
      dirs[c] = 1;
    else if (o <= 0)
      dirs[c] = 0;
    const int x = static_cast<int>(c) * kColumn;
    const int top = kBand + kColumn * o;
    CopyPage(a, x, top, kColumn, h - 2 * kBand - kColumn * o);
  }
  // The fixed bottom band is the screen's last 32 rows, whatever its height.
  CopyPage(a, 0, h - kBand, w, kBand);
}

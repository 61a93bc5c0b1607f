// EffectType 13 (ColumnBounce) on the whole screen: the page's rows 0..31 and 96..127 stay
// in place; between row 32 and the screen's height - 32 the page is shown in 8-pixel columns,
// each under a black gap of its own that grows and shrinks by 8 pixels per step.  The lower
// band is rows 96..127 on every height, as on the 8-module-high screen: a taller screen keeps
// its last rows black, a lower one shows no lower band.  The gaps live in the renderer's
// BounceOffsets / BounceDirs (made when the item starts) and move at every step.  Over a
// background the page instead slides down from the top, one row per step.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"

namespace {

constexpr int kColumn = 8;  // pixels per bouncing column and per unit of offset
constexpr int kBand = 32;   // rows of each fixed band; the columns end this far above the bottom
constexpr int kLowerBandTop = 96;  // first row of the lower fixed band, whatever the height
constexpr QRgb kBlack = 0xFF000000u;

// Moves every gap one unit and turns it at 2 x (ModuleHeight - 4) units and at 0.
void MoveGaps(std::vector<int32_t>& offsets, std::vector<uint8_t>& dirs, size_t columns,
              int32_t moduleHeight) {
  const int64_t turn = 2 * (int64_t{moduleHeight} - 4);
  for (size_t c = 0; c < columns; ++c) {
    int32_t& o = offsets[c];
    o = dirs[c] == 0 ? o + 1 : o - 1;
    if (o >= turn)
      dirs[c] = 1;
    else if (o <= 0)
      dirs[c] = 0;
  }
}

}  // namespace

// Drawn row by row, which gives the frame of the block copies (black screen, top band, each
// column's page rectangle (8c, 32 + 8o, 8, height - 64 - 8o), lower band) in one pass: a
// pixel shows the page in the bands, and between row 32 and height - 32 where its column's
// gap has ended; every other pixel is black.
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
  const size_t columns = std::min(offsets.size(), a.bounceDirs->size());
  MoveGaps(offsets, *a.bounceDirs, columns, a.moduleHeight);

  CopyBlock(*a.target, a.area, 0, 0, *a.page, 0, 0, w, kBand);
  // The first row of each pixel column that shows the page; no column past the gaps' ones.
  const QImage& page = *a.page;
  const int pageW = std::min(w, page.width());
  std::vector<int32_t> firstRow(static_cast<size_t>(std::max(pageW, 0)));
  for (int x = 0; x < pageW; ++x) {
    const size_t c = static_cast<size_t>(x / kColumn);
    const int64_t first = c < columns ? kBand + int64_t{kColumn} * offsets[c] : INT32_MAX;
    firstRow[static_cast<size_t>(x)] =
        static_cast<int32_t>(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
  }
  // The columns end 32 rows above the screen's bottom, and where the page ends.
  const int columnsEnd = std::min(h - kBand, page.height());
  for (int y = kBand; y < columnsEnd; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    const QRgb* in = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    const int32_t* first = firstRow.data();
    // A mask instead of a branch: the gaps are random, so a branch would mispredict, and
    // the masked loop vectorises.
    for (int x = 0; x < pageW; ++x) {
      const QRgb shown = 0u - static_cast<QRgb>(y >= first[x]);
      out[x] = (in[x] & shown) | (kBlack & ~shown);
    }
    std::fill(out + std::max(pageW, 0), out + w, kBlack);
  }
  // Below the columns the screen is black but for the lower band, drawn last over all.
  const int blackFrom = std::max(kBand, columnsEnd);
  if (blackFrom < h) FillBlack(*a.target, QRect(0, blackFrom, w, h - blackFrom));
  CopyBlock(*a.target, a.area, 0, kLowerBandTop, page, 0, kLowerBandTop, w, kBand);
}

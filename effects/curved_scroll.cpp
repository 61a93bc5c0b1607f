// EffectType 11 (curved scroll, DirType 5 only): the content moves one strip column to the
// left per step.  At step s the newest content starts at strip column RunOut - s; during an
// exit the page shown last (SrcPImage) sits directly to its left and the page before it
// (SrcPImage2) to the left of that, so successive pages form one unbroken band.  Every
// column of the area is rewritten from the strip at every step.
//
// The strip is never built as a bitmap: each strip column is resolved to the image and
// column it holds, and the area's columns are copied straight from there (the edge columns
// row by row, the middle in one block copy per run).
#include "effects/curved_scroll.h"

#include <algorithm>
#include <vector>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_frame.h"
#include "effects/effect_types.h"

int32_t BandLevel(int32_t a, int32_t b) {
  if (a <= 1) return 0;
  int32_t q = (15 * b) / (a - 1);
  if (q >= a / 2) ++q;  // a / 2 is ceil((a - 1) / 2) for a >= 1
  return std::min(q, 15);
}

int32_t CurvedStripColumn(int32_t i, int32_t w, int32_t runOut) {
  const bool wide = w >= kCurvedWideSetWidth;
  // Left bands, from the edge inward.
  if (i < 3) return BandLevel(3, i);
  if (i < 8) return 16 + BandLevel(5, i - 3);
  if (i < 16) return 32 + BandLevel(8, i - 8);
  if (wide && i < 28) return 48 + BandLevel(12, i - 16);
  // Right bands, from the inside outward.
  if (wide && i >= w - 28 && i <= w - 17) return runOut - 64 + BandLevel(12, i - (w - 28));
  if (i >= w - 16 && i <= w - 9) return runOut - 48 + BandLevel(8, i - (w - 16));
  if (i >= w - 8 && i <= w - 4) return runOut - 32 + BandLevel(5, i - (w - 8));
  if (i >= w - 3) return runOut - 16 + BandLevel(3, i - (w - 3));
  return wide ? i + 36 : i + 32;
}

namespace {

constexpr QRgb kBlackPixel = 0xFF000000u;

// One piece of content laid into the strip: strip columns [start, start + count) hold the
// columns of `image` from `srcX` on (rows from the area's top).
struct StripPiece {
  const QImage* image = nullptr;
  int64_t start = 0;
  int64_t count = 0;
  int srcX = 0;
};

// The strip as the ordered pieces it is made of; a later piece lies over an earlier one.
struct Strip {
  int64_t columns = 0;  // RunOut
  StripPiece pieces[3];
  int n = 0;

  void Add(const QImage* image, int64_t start, int64_t count, int srcX) {
    if (!image || count <= 0) return;
    pieces[n++] = StripPiece{image, start, count, srcX};
  }

  // The piece that shows strip column c, or null (black).
  const StripPiece* At(int64_t c) const {
    if (c < 0 || c >= columns) return nullptr;
    for (int k = n - 1; k >= 0; --k)
      if (c >= pieces[k].start && c < pieces[k].start + pieces[k].count) return &pieces[k];
    return nullptr;
  }

  // The first strip column after c where what shows can change.
  int64_t NextEdge(int64_t c) const {
    int64_t edge = c < 0 ? 0 : columns;
    for (int k = 0; k < n; ++k) {
      const int64_t bounds[2] = {pieces[k].start, pieces[k].start + pieces[k].count};
      for (int64_t b : bounds)
        if (b > c && b < edge) edge = b;
    }
    return std::max(edge, c + 1);
  }
};

// Copies strip columns [c, c + count) to area columns from `dx` on (absolute screen x).
void CopyStripRun(const EffectDrawArgs& a, const Strip& strip, int64_t c, int count, int dx) {
  const QRect& r = a.area;
  while (count > 0) {
    const int64_t next = std::min<int64_t>(strip.NextEdge(c), c + count);
    const int run = static_cast<int>(next - c);
    if (const StripPiece* p = strip.At(c))
      CopyBlock(*a.target, r, dx, r.y(), *p->image, p->srcX + static_cast<int>(c - p->start), r.y(),
                run, r.height());
    else
      FillBlack(*a.target, QRect(dx, r.y(), run, r.height()).intersected(r));
    c = next;
    dx += run;
    count -= run;
  }
}

// The squeezed edge columns, row by row: each screen column's source pixel is looked up once
// and then read along the rows.  Where the bands of a narrow area overlap, the left ones win
// (CurvedStripColumn tests them first).
void DrawEdgeColumns(const EffectDrawArgs& a, const Strip& strip, int edge, int32_t runOut) {
  const QRect& r = a.area;
  const int w = r.width();
  // The pieces' images in the target's pixel format (the loaders' images already are).
  QImage converted[3];
  const QImage* images[3] = {};
  for (int k = 0; k < strip.n; ++k) {
    images[k] = strip.pieces[k].image;
    if (images[k]->format() != QImage::Format_RGB32) {
      converted[k] = images[k]->convertToFormat(QImage::Format_RGB32);
      images[k] = &converted[k];
    }
  }
  struct Column {
    int x;      // screen column
    int image;  // piece index, -1 for black
    int srcX;   // column in that piece's image
  };
  std::vector<Column> columns;
  columns.reserve(static_cast<size_t>(2 * edge));
  for (int i = 0; i < w; ++i) {
    if (i >= edge && i < w - edge) i = w - edge;  // the middle is drawn in blocks
    if (i >= w) break;
    Column c{r.x() + i, -1, 0};
    const int64_t m = CurvedStripColumn(i, w, runOut);
    if (const StripPiece* p = strip.At(m)) {
      const int k = static_cast<int>(p - strip.pieces);
      const int64_t srcX = p->srcX + (m - p->start);
      if (srcX >= 0 && srcX < images[k]->width()) {
        c.image = k;
        c.srcX = static_cast<int>(srcX);
      }
    }
    columns.push_back(c);
  }
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const QRgb* rows[3] = {};
    for (int k = 0; k < strip.n; ++k)
      if (y < images[k]->height())
        rows[k] = reinterpret_cast<const QRgb*>(images[k]->constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    for (const Column& c : columns)
      out[c.x] = c.image >= 0 && rows[c.image] ? rows[c.image][c.srcX] : kBlackPixel;
  }
}

}  // namespace

void DrawCurvedScroll(const EffectDrawArgs& a) {
  if (a.dirType != static_cast<uint8_t>(DirType::Left)) {
    if (a.screenKept) *a.screenKept = true;  // the area keeps what it showed
    return;
  }
  const QRect& r = a.area;
  const int w = r.width();
  const int64_t s = a.step;
  // A strip shorter than the area's own (an exit whose entry set no RunOut) is made as the
  // entry would make it, so the map never reads past the strip.
  const int64_t runOut = std::max<int64_t>(a.runOut, RunOutForWidth(w, 1));
  Strip strip;
  strip.columns = runOut;
  if (a.exitPhase) {
    strip.Add(a.snapshot2, runOut - s - 2 * w, w, r.x());
    strip.Add(a.snapshot, runOut - s - w, w, r.x());
  }
  if (a.place == EffectPlace::WholeScreen) {
    // The page's first s columns from its left edge, however wide the page is.
    strip.Add(a.page, runOut - s, s, 0);
  } else if (!a.exitPhase || a.extraPages > 0) {
    strip.Add(a.page, runOut - s, std::min<int64_t>(s, w), r.x());
  }

  const bool wide = w >= kCurvedWideSetWidth;
  const int edge = wide ? 28 : 16;
  DrawEdgeColumns(a, strip, edge, static_cast<int32_t>(runOut));
  if (w - 2 * edge > 0) CopyStripRun(a, strip, edge + (wide ? 36 : 32), w - 2 * edge, r.x() + edge);
}

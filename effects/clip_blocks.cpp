#include "effects/clip_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr QRgb kBlack = 0xFF000000u;  // opaque black in Format_RGB32

void FillRowBlack(QRgb* row, int from, int to) {
  std::fill(row + from, row + to, kBlack);
}

}  // namespace

QRect ClipToScreen(const QRect& rect, const QSize& screen) {
  if (rect.width() <= 0 || rect.height() <= 0) return {};
  return rect.intersected(QRect(QPoint(0, 0), screen));
}

void FillBlack(QImage& dst, const QRect& rect) {
  const QRect r = rect.intersected(dst.rect());
  if (r.isEmpty()) return;
  for (int y = r.top(); y <= r.bottom(); ++y)
    FillRowBlack(reinterpret_cast<QRgb*>(dst.scanLine(y)), r.left(), r.right() + 1);
}

void CopyBlock(QImage& dst, const QRect& clip, int dx, int dy, const QImage& src, int sx, int sy,
               int w, int h) {
  if (w <= 0 || h <= 0) return;
  const QRect d = QRect(dx, dy, w, h).intersected(clip).intersected(dst.rect());
  if (d.isEmpty()) return;
  const bool same = &src == &dst;
  // A source of another pixel format is converted once; the effects all work on RGB32.
  QImage converted;
  const QImage* from = &src;
  if (!same && src.format() != dst.format()) {
    converted = src.convertToFormat(dst.format());
    from = &converted;
  }
  const int offX = sx - dx;
  const int offY = sy - dy;
  const int srcW = from->width();
  const int srcH = from->height();
  // The columns of this block that have a source pixel, in destination coordinates.
  const int validLeft = std::max(d.left(), -offX);
  const int validRight = std::min(d.right() + 1, srcW - offX);  // exclusive
  // Moving down inside one image: walk the rows from the bottom so no source row is
  // overwritten before it is read.
  const bool bottomUp = same && offY < 0;
  for (int i = 0; i < d.height(); ++i) {
    const int y = bottomUp ? d.bottom() - i : d.top() + i;
    const int srcY = y + offY;
    QRgb* row = reinterpret_cast<QRgb*>(dst.scanLine(y));
    if (srcY < 0 || srcY >= srcH || validLeft >= validRight) {
      FillRowBlack(row, d.left(), d.right() + 1);
      continue;
    }
    const QRgb* srcRow = reinterpret_cast<const QRgb*>(from->constScanLine(srcY));
    std::memmove(row + validLeft, srcRow + validLeft + offX,
                 static_cast<size_t>(validRight - validLeft) * sizeof(QRgb));
    if (validLeft > d.left()) FillRowBlack(row, d.left(), validLeft);
    if (validRight < d.right() + 1) FillRowBlack(row, validRight, d.right() + 1);
  }
}

#include "playback/win_font_glyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <unordered_map>

#include "platform/font_faces.h"

namespace {

constexpr int kLeastDoubleWidth = 16;

// A font whose cell (ascent + descent) is `height` pixels, as a Windows font of a positive
// height is; Qt sizes fonts by their em, which is smaller by the internal leading.
QFont CellHeightFont(const QString& family, int height, bool bold) {
  struct Key {
    QString family;
    int height;
    bool bold;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return qHash(k.family) ^ (k.height * 2 + k.bold); }
  };
  static std::unordered_map<Key, QFont, KeyHash> fonts;
  const Key key{family, height, bold};
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  QFont font(family);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setPixelSize(std::max(1, height));
  const QFontMetrics probe(font);
  const int cell = probe.ascent() + probe.descent();
  if (cell > 0 && cell != height) {
    font.setPixelSize(std::max(1, (height * height + cell / 2) / cell));
  }
  fonts.emplace(key, font);
  return font;
}

// The first character of `text` and whether its code page 949 form is two bytes.
QString FirstCharacter(const QString& text, bool& doubleByte) {
  doubleByte = false;
  if (text.isEmpty()) return {};
  const QString first = text.left(text.at(0).isHighSurrogate() ? 2 : 1);
  const AnsiString bytes = QStringToCp949(first);
  doubleByte = !bytes.empty() && static_cast<uint8_t>(bytes[0]) >= 0x80;
  return first;
}

void DrawIntoCell(const QImage& raster, QImage& target, TColor backgroundColour,
                  const QRect& cell) {
  const int w = cell.width(), h = cell.height();
  if (w <= 0 || h <= 0 || target.isNull()) return;
  // Only the part of the cell inside the target is worked out: the cell of a large size
  // index is many times the screen, and each of its pixels averages many raster pixels.
  const QRect inside = cell & target.rect();
  if (inside.isEmpty()) return;
  QImage stretched = MakeBitmap(inside.width(), inside.height());
  StretchBltHalftone(stretched, cell.left() - inside.left(), cell.top() - inside.top(), w, h,
                     raster, 0, 0, raster.width(), raster.height());
  BitBlt(target, inside.left(), inside.top(), inside.width(), inside.height(), stretched, 0, 0,
         RasterOp::SrcPaint);
  const QRgb fill = TColorToRgb(backgroundColour);
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    auto* d = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int x = inside.left(); x <= inside.right(); ++x)
      if ((d[x] & 0xFFFFFF) == 0) d[x] = fill;
  }
}

}  // namespace

QImage WinFontRaster(const QString& text, int32_t alignment, int32_t fontHeight, bool bold,
                     int32_t leastSingleWidth, const TFont& font) {
  bool doubleByte = false;
  const QString ch = FirstCharacter(text, doubleByte);
  const QFont qfont = CellHeightFont(InstalledFamilyFor(font.Name), fontHeight, bold);
  const QFontMetrics metrics(qfont);
  // The width of the character itself (a lone lead byte has no width of its own here).
  const int cx = ch.isEmpty() ? 0 : metrics.horizontalAdvance(ch);
  const int cy = std::max(1, metrics.height());
  const int width =
      std::max(1, doubleByte ? std::max(cx, kLeastDoubleWidth) : std::max(cx, leastSingleWidth));
  QImage raster = MakeBitmap(width, cy);
  if (ch.isEmpty()) return raster;
  QPainter painter(&raster);
  painter.setFont(qfont);
  painter.setPen(QColor(TColorToRgb(font.Color)));
  const int horizontal = alignment == 0   ? Qt::AlignLeft
                         : alignment == 1 ? Qt::AlignRight
                                          : Qt::AlignHCenter;
  painter.drawText(QRect(0, 0, width, cy), horizontal | Qt::AlignVCenter | Qt::TextSingleLine, ch);
  painter.end();
  return raster;
}

void DrawWinFontCharSized(const QString& text, QImage& target, int32_t alignment, int32_t s,
                          TColor backgroundColour, const TFont& font, const QRect& cell) {
  const int32_t height = 4 * s + 8;
  const QImage raster = WinFontRaster(text, alignment, height, true, height / 2, font);
  DrawIntoCell(raster, target, backgroundColour, cell);
}

void DrawWinFontChar(const QString& text, QImage& target, int32_t alignment, int32_t widthHint,
                     TColor backgroundColour, const TFont& font, const QRect& cell) {
  const QImage raster = WinFontRaster(text, alignment, 16, false, widthHint / 2, font);
  DrawIntoCell(raster, target, backgroundColour, cell);
}

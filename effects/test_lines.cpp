// EffectType 12 (Test) on the whole screen: one thin line per 16-pixel module over black,
// moving one pixel per step: vertical lines leftward from each module's right edge
// (DirType 5), horizontal lines downward from its top (DirType 8), a slant across it from
// the top-left corner to the bottom-right one (DirType 14), or the three in turn with black
// pauses of 10 steps (DirType 0).  The background is not consulted: Test draws straight on
// the screen.  Lines are drawn without their end point and clipped to the screen.
#include <algorithm>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kYellow = 0xFFFFFF00u;
constexpr int kModule = 16;

// Plots into the screen's pixel memory, clipped to the area.
struct Pen {
  Pen(QImage& image, const QRect& clip, QRgb colour)
      : bits(image.bits()),
        stride(image.bytesPerLine()),
        clip(clip.intersected(image.rect())),
        colour(colour) {}
  uchar* bits;
  qsizetype stride;
  QRect clip;
  QRgb colour;

  QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(bits + stride * y); }
  void Plot(int x, int y) const {
    if (x >= clip.left() && x <= clip.right() && y >= clip.top() && y <= clip.bottom())
      Row(y)[x] = colour;
  }
  void Horizontal(int y, int width) const {
    if (y < clip.top() || y > clip.bottom()) return;
    QRgb* row = Row(y);
    std::fill(row + clip.left(), row + std::min(clip.right() + 1, width), colour);
  }
};

// Row by row, so the screen's memory is written in order.
void Verticals(const Pen& pen, int cols, int height, int s) {
  for (int y = pen.clip.top(); y <= std::min(pen.clip.bottom(), height - 1); ++y)
    for (int i = 0; i < cols; ++i) pen.Plot(kModule * i + 15 - s, y);
}

void Horizontals(const Pen& pen, int rows, int width, int s) {
  for (int j = 0; j < rows; ++j) pen.Horizontal(kModule * j + s, width);
}

// The slant of step s in every module: up to step 16 from (16i + s - 1, 16j) toward
// (16i - 1, 16j + s), after it from (16i + 15, 16j + s - 16) toward (16i + s - 17, 16j + 16);
// both run one pixel left per pixel down.
void Slants(const Pen& pen, int cols, int rows, int s) {
  const int x0 = s <= 16 ? s - 1 : 15;  // in the module
  const int y0 = s <= 16 ? 0 : s - 16;
  const int length = s <= 16 ? s : 32 - s;
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < length; ++k)
      for (int i = 0; i < cols; ++i) pen.Plot(kModule * i + x0 - k, kModule * j + y0 + k);
}

}  // namespace

void DrawTestLines(const EffectDrawArgs& a) {
  if (a.place != EffectPlace::WholeScreen) {
    DrawPlainShow(a);  // a division area shows its part of the page
    return;
  }
  QImage& screen = a.screen ? *a.screen : *a.target;
  if (a.screenKept) *a.screenKept = true;
  const QRect area = a.area.intersected(screen.rect());
  FillBlack(screen, area);
  const Pen pen{screen, area, a.programType == kThreeColourProgramType ? kYellow : kWhite};
  const int cols = a.area.width() / kModule;
  const int rows = a.area.height() / kModule;
  const int w = a.area.width();
  const int h = a.area.height();
  const int32_t s = a.step;
  switch (static_cast<DirType>(a.dirType)) {
    case DirType::Left:
      Verticals(pen, cols, h, s);
      break;
    case DirType::Down:
      Horizontals(pen, rows, w, s);
      break;
    case DirType::RightDown:
      Slants(pen, cols, rows, s);
      break;
    case DirType::NoDir:
      if (s >= 0 && s <= 15)
        Verticals(pen, cols, h, s);
      else if (s >= 26 && s <= 41)
        Horizontals(pen, rows, w, s - 26);
      else if (s >= 52)
        Slants(pen, cols, rows, s - 52);
      break;
    default:
      break;  // black
  }
}

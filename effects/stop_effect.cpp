// EffectType 0 (Stop): the page without motion, at once, faded in or out, or blinking
// between the page and its mirror image.
#include <QColor>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

// A fade draws brightness steps up to step 10 and the page itself from step 11 on.
constexpr int32_t kLastFadeStep = 10;

// Row y of the page, or null outside it (those pixels read as black).  Areas are clipped to
// the screen, so x is never negative here.
const QRgb* PageRow(const QImage& page, int y) {
  if (y < 0 || y >= page.height()) return nullptr;
  return reinterpret_cast<const QRgb*>(page.constScanLine(y));
}

void DrawFade(const EffectDrawArgs& a, bool brightOn) {
  const int32_t s = a.step;
  if (s > kLastFadeStep) {
    DrawPlainShow(a);
    return;
  }
  FadeTableArray local{};
  FadeTableArray& table = a.fadeTable ? *a.fadeTable : local;
  BuildBrightnessTable(table, brightOn ? s * 10 : (10 - s) * 10);
  const QRect& r = a.area;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    const QRgb* in = PageRow(*a.page, y);
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = in && x < a.page->width() ? in[x] : 0xFF000000u;
      // The low byte of each entry is the channel; within 0..100 percent all fit a byte.
      out[x] = qRgb(table[qRed(p)] & 0xFF, table[qGreen(p)] & 0xFF, table[qBlue(p)] & 0xFF);
    }
  }
}

void DrawMirror(const EffectDrawArgs& a, bool horizontal) {
  // Frames: page, mirror, mirror, page, page, mirror, ... (step 1 and step 41 show the page).
  const int32_t phase = a.step % 4;
  if (phase == 0 || phase == 1 || phase < 0) {
    DrawPlainShow(a);
    return;
  }
  const QRect& r = a.area;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    const QRgb* in = PageRow(*a.page, horizontal ? y : 2 * r.y() + r.height() - 1 - y);
    for (int x = r.left(); x <= r.right(); ++x) {
      const int srcX = horizontal ? 2 * r.x() + r.width() - 1 - x : x;
      out[x] = in && srcX >= 0 && srcX < a.page->width() ? in[srcX] : 0xFF000000u;
    }
  }
}

}  // namespace

void DrawPlainShow(const EffectDrawArgs& a) {
  CopyBlock(*a.target, a.area, a.area.x(), a.area.y(), *a.page, a.area.x(), a.area.y(),
            a.area.width(), a.area.height());
}

void DrawStopEffect(const EffectDrawArgs& a) {
  switch (static_cast<DirType>(a.dirType)) {
    case DirType::BrightOn:
      DrawFade(a, true);
      break;
    case DirType::BrightOff:
      DrawFade(a, false);
      break;
    case DirType::HoriMirror:
      DrawMirror(a, true);
      break;
    case DirType::VertMirror:
      DrawMirror(a, false);
      break;
    default:
      DrawPlainShow(a);
      break;
  }
}

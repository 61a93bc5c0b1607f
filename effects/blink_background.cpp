// EffectType 9 (Blink background): the page stays in place; on steps 5 to 9 of every ten the
// area shows the page exclusive-or'ed with a solid colour, so the page's black takes the
// colour, pixels of exactly that colour turn black and the other pixels show the channels
// the colour inverts.  The other steps show the plain page.  No state: the colour follows
// from the DirType, the step and the screen's colour type.
#include <algorithm>
#include <optional>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

constexpr QRgb kRed = 0x00FF0000u;  // channel bits of QRgb: 0x00RRGGBB
constexpr QRgb kGreen = 0x0000FF00u;
constexpr QRgb kBlue = 0x000000FFu;
constexpr QRgb kWhite = 0x00FFFFFFu;
constexpr QRgb kYellow = 0x00FFFF00u;
constexpr QRgb kOpaque = 0xFF000000u;

bool ColourStep(int32_t step) {
  return step % 10 >= 5;  // negative steps never reach the renderer; they show the page
}

// The flash colour of a colour step; nullopt for a DirType outside 26..30.
std::optional<QRgb> FlashColour(uint8_t dir, int32_t step, int32_t programType) {
  const bool threeColour = programType == kThreeColourProgramType;
  switch (static_cast<DirType>(dir)) {
    case DirType::Red:
      return kRed;
    case DirType::Green:
      return kGreen;
    case DirType::Blue:
      return kBlue;
    case DirType::White:
      return threeColour ? kYellow : kWhite;
    case DirType::All:
      if (step < 30) return kRed;
      if (step < 60) return kGreen;
      return threeColour ? kYellow : kBlue;
    default:
      return std::nullopt;
  }
}

// The area of the page exclusive-or'ed with `colour` (page pixels outside the page image
// count as black, so they show the colour).
void DrawXorPage(const EffectDrawArgs& a, QRgb colour) {
  const QRect& r = a.area;
  const QImage& page = *a.page;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    const bool rowInPage = y < page.height();
    const QRgb* in = rowInPage ? reinterpret_cast<const QRgb*>(page.constScanLine(y)) : nullptr;
    const int pageRight = rowInPage ? std::min(r.right(), page.width() - 1) : r.left() - 1;
    for (int x = r.left(); x <= pageRight; ++x) out[x] = (in[x] ^ colour) | kOpaque;
    for (int x = std::max(pageRight + 1, r.left()); x <= r.right(); ++x) out[x] = colour | kOpaque;
  }
}

}  // namespace

void DrawBlinkBackground(const EffectDrawArgs& a) {
  if (!ColourStep(a.step)) {
    DrawPlainShow(a);
    return;
  }
  const std::optional<QRgb> colour = FlashColour(a.dirType, a.step, a.programType);
  if (colour) {
    DrawXorPage(a, *colour);
    return;
  }
  // A DirType without a colour flashes black: the whole screen and the main area without a
  // background lose the page on colour steps, every other place shows it unchanged.
  const bool blankOnly = !a.overBackground && a.place != EffectPlace::SideArea;
  if (blankOnly)
    FillBlack(*a.target, a.area);
  else
    DrawPlainShow(a);
}

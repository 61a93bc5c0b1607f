// EffectType 10 (Blink text): the page stays in place; on steps 5 to 9 of every ten a colour
// is taken out of the area (full-colour screens clear a channel of every pixel, three-colour
// screens blank the pixels of one colour), the other steps show the page unchanged.  The
// page image is never changed: the recolouring happens on the way to the target.
#include <algorithm>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

constexpr QRgb kOpaque = 0xFF000000u;
constexpr QRgb kRedBits = 0x00FF0000u;
constexpr QRgb kGreenBits = 0x0000FF00u;
constexpr QRgb kBlueBits = 0x000000FFu;

// What a text-off step does to one pixel.
enum class Rule : uint8_t {
  ClearRed,     // full colour: red channel 0
  ClearGreen,   // full colour: green channel 0
  ClearBlue,    // both kinds of screen: blue channel 0
  ClearAll,     // full colour: black
  BlankRed,     // three colours: pixels with red and no green turn black
  BlankGreen,   // three colours: pixels with green and no red turn black
  BlankYellow,  // three colours: pixels with red and green turn black
};

// The rule of a DirType at step s; false for a DirType outside 26..30 (nothing is drawn).
bool RuleFor(uint8_t dir, int32_t s, bool threeColour, Rule& rule) {
  DirType d = static_cast<DirType>(dir);
  if (d == DirType::All) d = s < 30 ? DirType::Red : s < 60 ? DirType::Green : DirType::White;
  const bool allLast = static_cast<DirType>(dir) == DirType::All && d == DirType::White;
  switch (d) {
    case DirType::Red:
      rule = threeColour ? Rule::BlankRed : Rule::ClearRed;
      return true;
    case DirType::Green:
      rule = threeColour ? Rule::BlankGreen : Rule::ClearGreen;
      return true;
    case DirType::Blue:
      rule = Rule::ClearBlue;
      return true;
    case DirType::White:
      // All's last third takes blue away on a full-colour screen, yellow on a three-colour one.
      if (threeColour)
        rule = Rule::BlankYellow;
      else
        rule = allLast ? Rule::ClearBlue : Rule::ClearAll;
      return true;
    default:
      return false;
  }
}

// The area of the page through `recolour` (pixels outside the page image are black and stay
// so).  One loop per rule, so each inner loop is branch-free and vectorises.
template <typename Recolour>
void DrawRecoloured(const EffectDrawArgs& a, Recolour recolour) {
  const QRect& r = a.area;
  const QImage& page = *a.page;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(a.target->scanLine(y));
    const bool rowInPage = y < page.height();
    const QRgb* in = rowInPage ? reinterpret_cast<const QRgb*>(page.constScanLine(y)) : nullptr;
    const int pageRight = rowInPage ? std::min(r.right(), page.width() - 1) : r.left() - 1;
    for (int x = r.left(); x <= pageRight; ++x) out[x] = recolour(in[x] | kOpaque);
    std::fill(out + std::max(pageRight + 1, r.left()), out + r.right() + 1, kOpaque);
  }
}

// Full colour clears channels; three colours blank a pixel whose red / green presence is
// (red, green), keeping the others.
void DrawRule(const EffectDrawArgs& a, Rule rule) {
  auto clear = [&](QRgb bits) { DrawRecoloured(a, [bits](QRgb p) { return p & ~bits; }); };
  auto blank = [&](bool red, bool green) {
    DrawRecoloured(a, [red, green](QRgb p) {
      const bool isRed = (p & kRedBits) != 0;
      const bool isGreen = (p & kGreenBits) != 0;
      return isRed == red && isGreen == green ? kOpaque : p;
    });
  };
  switch (rule) {
    case Rule::ClearRed:
      clear(kRedBits);
      break;
    case Rule::ClearGreen:
      clear(kGreenBits);
      break;
    case Rule::ClearBlue:
      clear(kBlueBits);
      break;
    case Rule::ClearAll:
      clear(kRedBits | kGreenBits | kBlueBits);
      break;
    case Rule::BlankRed:
      blank(true, false);
      break;
    case Rule::BlankGreen:
      blank(false, true);
      break;
    case Rule::BlankYellow:
      blank(true, true);
      break;
  }
}

}  // namespace

void DrawBlinkText(const EffectDrawArgs& a) {
  Rule rule{};
  if (!RuleFor(a.dirType, a.step, a.programType == kThreeColourProgramType, rule)) {
    // Nothing is drawn: the screen keeps what it showed (under a background a divided area
    // stays black in the composition, so the background shows there).
    if (a.screenKept) *a.screenKept = true;
    return;
  }
  if (a.step % 10 < 5)
    DrawPlainShow(a);
  else
    DrawRule(a, rule);
}

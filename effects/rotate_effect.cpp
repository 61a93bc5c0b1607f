// EffectType 8 (Rotate): the page turns about the centre of its area by 30 degrees more at
// every step and stands upright at step 12; the halves kinds turn the left and right halves
// each about its own centre.  Entry and exit draw alike, from the page.
#include "effects/effect_draw.h"
#include "effects/effect_types.h"
#include "effects/rotate_bitmap.h"

namespace {

constexpr int32_t kUprightStep = 12;
constexpr double kDegreesPerStep = 30;

}  // namespace

void DrawRotateEffect(const EffectDrawArgs& a) {
  const DirType dir = static_cast<DirType>(a.dirType);
  const bool whole = dir == DirType::Counter || dir == DirType::Clockwise;
  const bool halves = dir == DirType::Counter2 || dir == DirType::Clockwise2;
  if (!whole && !halves) return;  // no drawing: the area keeps what it showed
  if (a.step == kUprightStep) {
    DrawPlainShow(a);
    return;
  }
  // DirType 22 and 24 turn clockwise on the screen, 23 and 25 counter-clockwise.
  const uint8_t sense = dir == DirType::Clockwise || dir == DirType::Clockwise2 ? 1 : 0;
  const double angle = a.step * kDegreesPerStep;
  const QRect& r = a.area;
  if (whole) {
    RotateInto(*a.target, r, *a.page, r.topLeft(), angle, sense);
    return;
  }
  // Each half about its own centre; with an odd width the last column is not drawn.
  const int d = r.width() / 2;
  const QRect left(r.x(), r.y(), d, r.height());
  const QRect right(r.x() + d, r.y(), d, r.height());
  RotateInto(*a.target, left, *a.page, left.topLeft(), angle, sense);
  RotateInto(*a.target, right, *a.page, right.topLeft(), angle, sense);
}

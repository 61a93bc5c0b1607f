// EffectType 6 (ZoomOut): the page of the area, enlarged to twice its size along one axis or
// both, shrinks back in 50 steps with one edge or corner fixed; the exit form of a division
// area (and of the whole screen for Left Up) shrinks it from its normal size to nothing.
#include "effects/effect_draw.h"
#include "effects/effect_types.h"
#include "effects/clip_blocks.h"
#include "effects/stretch.h"
#include "effects/zoom_geometry.h"

namespace {

constexpr int32_t kLastStep = 50;

}  // namespace

void DrawZoomOutEffect(const EffectDrawArgs& a) {
  const QRect& area = a.area;
  // Division areas 2 and 3 end with the exact page, on entry and on exit alike.
  if (a.place == EffectPlace::SideArea && a.step == kLastStep) {
    DrawPlainShow(a);
    return;
  }
  if (!ZoomOutDraws(a.dirType)) {
    // The main area's first step blanks the area; nothing else is drawn.
    if (!a.overBackground && a.mainStep == 1) FillBlack(*a.target, area);
    return;
  }
  // The whole screen runs the entry once more as its exit, except for Left Up.
  const bool exitForm = a.exitPhase && (a.place != EffectPlace::WholeScreen ||
                                        a.dirType == static_cast<uint8_t>(DirType::LeftUp));
  const QRect r = ZoomOutRect(area, a.dirType, a.step, exitForm);
  // The whole area is written: the stretched page inside r, black around it.
  StretchHalftoneInto(*a.target, area, r, *a.page, area);
}

// EffectType 7 (ZoomIn): the whole page of the area is squeezed into a band or rectangle that
// grows from an edge or corner in 50 steps (entry), or magnified to twice its size (exit).
#include "effects/effect_draw.h"
#include "effects/effect_types.h"
#include "effects/clip_blocks.h"
#include "effects/stretch.h"
#include "effects/zoom_geometry.h"

void DrawZoomInEffect(const EffectDrawArgs& a) {
  const QRect& area = a.area;
  if (!ZoomInDraws(a.dirType)) {
    // The whole screen is blanked at every step, a division area at the main area's first.
    const bool blank = a.place == EffectPlace::WholeScreen || a.mainStep == 1;
    if (!a.overBackground && blank) FillBlack(*a.target, area);
    return;
  }
  // The main area of a page laid out in bands grows in 51 shares, so its last entry step
  // fills about 50/51 of it.
  const int32_t parts = a.place == EffectPlace::MainArea && a.pageLayout != 0 ? 51 : 50;
  const QRect r = ZoomInRect(area, a.dirType, a.step, a.exitPhase, parts);
  StretchHalftoneInto(*a.target, area, r, *a.page, area);
}

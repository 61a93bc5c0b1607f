// EffectType 4 (Blind): in every whole 16-pixel module of the area a strip of the page grows
// (entry) or a strip of the old content shrinks (exit) by one pixel per step, like a venetian
// blind.  The page never moves; a remainder narrower than a module is never drawn.
#include <algorithm>
#include <cstring>

#include "effects/area_bands.h"
#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

constexpr int kModule = 16;  // pixels (zoom 1)

// One strip per module: pixels [M i + offset, M i + offset + length) along the strip axis.
struct Strips {
  bool columns = false;  // column strips (Left, Right) span the area's height
  int count = 0;         // whole modules along the axis
  int offset = 0;
  int length = 0;
};

Strips StripsFor(const EffectDrawArgs& a, bool growing) {
  const DirType dir = static_cast<DirType>(a.dirType);
  Strips st;
  st.columns = dir == DirType::Left || dir == DirType::Right;
  st.count = (st.columns ? a.area.width() : a.area.height()) / kModule;
  // Areas 2 and 3 draw one step more than a module holds; the strip stays in its module.
  const int s = static_cast<int>(std::clamp<int64_t>(a.step, 0, kModule));
  // Left and Up grow from the module's far edge (right, bottom); Right, Down from the near.
  const bool fromFarEdge = dir != DirType::Right && dir != DirType::Down;
  if (growing) {
    st.length = s;
    st.offset = fromFarEdge ? kModule - s : 0;
  } else {
    st.length = kModule - s;
    st.offset = fromFarEdge ? 0 : s;
  }
  return st;
}

// Column strips row by row: one short copy per module and row, no per-call overhead.
void CopyColumnStrips(const EffectDrawArgs& a, const Strips& st, const QImage& src) {
  const QRect& r = a.area;
  const bool direct = src.format() == QImage::Format_RGB32 && &src != a.target &&
                      src.width() >= r.x() + r.width() && src.height() >= r.y() + r.height();
  if (!direct) {
    const AreaBands p{a};
    for (int i = 0; i < st.count; ++i) {
      const int from = kModule * i + st.offset;
      p.Columns(from, from + st.length, src, from);
    }
    return;
  }
  // Each module's 16 pixels through one mask (all ones inside the strip): a fixed-length
  // loop the compiler turns into a few vector operations, where a short memcpy per module
  // and row would cost a library call each.
  QRgb mask[kModule];
  for (int j = 0; j < kModule; ++j)
    mask[j] = j >= st.offset && j < st.offset + st.length ? ~QRgb{0} : QRgb{0};
  uchar* const bits = a.target->bits();
  const qsizetype stride = a.target->bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride) + r.x();
    const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y)) + r.x();
    for (int i = 0; i < st.count; ++i, out += kModule, in += kModule)
      for (int j = 0; j < kModule; ++j) out[j] = (in[j] & mask[j]) | (out[j] & ~mask[j]);
  }
}

}  // namespace

void DrawBlindEffect(const EffectDrawArgs& a) {
  // The exit of the whole screen, and of a division area on the first page, shrinks the old
  // content; on a later page of a multi-page item a division area grows the next page in.
  const bool shrinking = a.exitPhase && (a.place == EffectPlace::WholeScreen || a.pageTurns <= 0);
  // Growing strips add up over the steps, so the area is blanked at its first step; shrinking
  // ones blank it at every step.  Over a background the target starts black anyway.
  if (!a.overBackground && (a.step == 1 || shrinking)) FillBlack(*a.target, a.area);
  const Strips st = StripsFor(a, !shrinking);
  if (st.length <= 0 || st.count <= 0) return;
  const QImage& src = shrinking ? *a.snapshot : *a.page;
  if (st.columns) {
    CopyColumnStrips(a, st, src);
    return;
  }
  const AreaBands p{a};
  for (int i = 0; i < st.count; ++i) {
    const int from = kModule * i + st.offset;
    p.Rows(from, from + st.length, src, from);
  }
}

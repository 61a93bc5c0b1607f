#pragma once
// One frame of the effect renderer on small coded screens.
#include <QImage>

#include "coded_images.h"
#include "effects/effect_frame.h"

namespace coded {

constexpr int kW = 128;
constexpr int kH = 32;
constexpr int32_t kShow = 0;
constexpr int32_t kExit = 2;

struct Scene {
  QImage page = Make(Page, kW, kH);
  QImage snapshot = Make(Snapshot, kW, kH);
  QImage screen = Filled(kW, kH, 0xFF445566u);  // what the screen showed before
  FadeTableArray fade{};
  int32_t runOut = 0;

  // A whole-screen frame of `pair` at `step`.
  EffectFrame Whole(_STEffectPair pair, int32_t step, int32_t phase) {
    EffectFrame f;
    f.page = &page;
    f.snapshot = &snapshot;
    f.screen = &screen;
    f.phase = phase;
    f.step = step;
    f.width = screen.width();
    f.height = screen.height();
    f.curEffect = pair;
    f.pageHeight = page.height();
    f.runOut = &runOut;
    f.fadeTable = &fade;
    return f;
  }
  void Draw(_STEffectPair pair, int32_t step, int32_t phase) {
    EffectFrame f = Whole(pair, step, phase);
    RenderFrame(f);
  }
};

inline _STEffectPair Shift(DirType d) {
  return MakePair(EffectType::Shift, d);
}
inline _STEffectPair Stop(DirType d) {
  return MakePair(EffectType::Stop, d);
}

}  // namespace coded

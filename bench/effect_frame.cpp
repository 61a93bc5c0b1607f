// One effect frame of each built effect on a 64 x 32-module screen (1024 x 512 pixels), at a
// step in the middle of the effect; microseconds per frame.
#include "effects/effect_frame.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include "effects/compose.h"

namespace {

// 64 x 32 modules of 16 pixels, or 1024 x 512.
constexpr int kW = 64 * 16;
constexpr int kH = 32 * 16;

// The seed shifts red and blue so that the page and the snapshot differ; at (0, 0), seed 1 gives
// (1, 0, 1) and seed 7 gives (7, 0, 7).
QImage Pattern(int seed) {
  QImage image(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) image.setPixel(x, y, qRgb(x + seed, y * 3, (x ^ y) + seed));
  return image;
}

// Builds all inputs once, outside the loop, so only RenderFrame is timed.
void Frame(benchmark::State& state, _STEffectPair pair, int32_t step, int32_t phase,
           bool background) {
  const QImage page = Pattern(1);
  const QImage snapshot = Pattern(7);
  QImage bg(kW, kH, QImage::Format_RGB32);
  bg.fill(Qt::black);
  // A red dot on every fourth diagonal pixel, 128 in all.
  for (int y = 0; y < kH; y += 4) bg.setPixel(y, y, qRgb(255, 0, 0));
  QImage screen(kW, kH, QImage::Format_RGB32);
  screen.fill(Qt::black);
  // The frame holds only pointers to these locals and the images, which stay alive until Frame
  // returns.
  FadeTableArray fade{};
  int32_t runOut = 0;
  EffectFrame f;
  f.page = &page;
  f.snapshot = &snapshot;
  f.screen = &screen;
  f.phase = phase;
  f.step = step;
  f.width = kW;
  f.height = kH;
  f.curEffect = pair;
  f.pageHeight = kH;
  f.runOut = &runOut;
  f.fadeTable = &fade;
  f.areas[0].tallPasses = 1;
  f.areas[0].tallDir = 1;
  // Only background rows set compose; the lambda takes bg by reference, which holds because bg
  // outlives the loop.
  if (background) f.compose = [&bg](QImage& image) { ComposeUnderBackground(image, bg); };
  for (auto _ : state) {
    RenderFrame(f);
    benchmark::DoNotOptimize(screen.constBits());
  }
}

void Register() {
  struct Case {
    const char* name;
    _STEffectPair pair;
    int32_t step;
    int32_t phase;
  };
  const Case cases[] = {
      {"PlainShow", MakePair(EffectType::Stop, DirType::NoDir), 1, 0},
      {"FadeIn", MakePair(EffectType::Stop, DirType::BrightOn), 5, 0},
      {"FadeOut", MakePair(EffectType::Stop, DirType::BrightOff), 5, 0},
      {"HoriMirror", MakePair(EffectType::Stop, DirType::HoriMirror), 2, 0},
      {"VertMirror", MakePair(EffectType::Stop, DirType::VertMirror), 2, 0},
      {"ShiftLeftEntry", MakePair(EffectType::Shift, DirType::Left), kW / 2, 0},
      {"ShiftRightExit", MakePair(EffectType::Shift, DirType::Right), kW / 2, 2},
      {"ShiftUpEntry", MakePair(EffectType::Shift, DirType::Up), kH / 2, 0},
      {"ShiftDownExit", MakePair(EffectType::Shift, DirType::Down), kH / 2, 2},
      {"ShiftPushLeft", MakePair(EffectType::Shift, DirType::ShiftLeft), kW / 2, 0},
      {"ShiftUpDown", MakePair(EffectType::Shift, DirType::UpDown), kH / 2, 0},
  };
  // Each case becomes a plain row and a "/background" row; the lambda copies the case because
  // `cases` is gone once Register returns.
  for (const Case& c : cases)
    for (bool background : {false, true})
      benchmark::RegisterBenchmark(
          (std::string(c.name) + (background ? "/background" : "")).c_str(),
          [c, background](benchmark::State& s) { Frame(s, c.pair, c.step, c.phase, background); })
          ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

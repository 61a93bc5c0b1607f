// The stretches and turns of the zoom and rotate effects alone at every step on a 1024 x 512
// area (the display tick benchmark measures one step of each with the whole frame around it):
// microseconds per frame, to find the slowest step.
#include <benchmark/benchmark.h>

#include <QImage>
#include <string>

#include "effects/effect_types.h"
#include "effects/rotate_bitmap.h"
#include "effects/stretch.h"
#include "effects/zoom_geometry.h"

namespace {

constexpr int kW = 1024;
constexpr int kH = 512;

// Built once on first use and shared by every benchmark. qRgb keeps only the low byte of each
// channel, so the pattern of x, y and x ^ y repeats every 256 pixels.
const QImage& Page() {
  static const QImage page = [] {
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.setPixel(x, y, qRgb(x, y, x ^ y));
    return image;
  }();
  return page;
}

// The rectangle of the step is worked out once, before the timed loop, so each iteration times
// only the stretch from the whole page into `r`. The step comes from DenseRange: 1 to 50.
void Zoom(benchmark::State& state, bool in, DirType dir, bool exit) {
  const QRect area(0, 0, kW, kH);
  const int32_t step = static_cast<int32_t>(state.range(0));
  const QRect r = in ? ZoomInRect(area, static_cast<uint8_t>(dir), step, exit, 50)
                     : ZoomOutRect(area, static_cast<uint8_t>(dir), step, exit);
  QImage target(kW, kH, QImage::Format_RGB32);
  for (auto _ : state) {
    StretchHalftoneInto(target, area, r, Page(), area);
    // This keeps the compiler from dropping the stretch as unused work.
    benchmark::DoNotOptimize(target.bits());
  }
}

// The angle is 30 degrees times the range, 1 to 11, so it runs from 30 to 330 degrees; range 3,
// for example, turns by 90. With `width` at kW/2 = 512, each iteration makes two turns: the second
// covers x 512 to 1023 from source point (512, 0).
void Turn(benchmark::State& state, int width, uint8_t sense) {
  const double angle = 30.0 * static_cast<double>(state.range(0));
  QImage target(kW, kH, QImage::Format_RGB32);
  for (auto _ : state) {
    RotateInto(target, QRect(0, 0, width, kH), Page(), QPoint(0, 0), angle, sense);
    if (width < kW)
      RotateInto(target, QRect(width, 0, width, kH), Page(), QPoint(width, 0), angle, sense);
    benchmark::DoNotOptimize(target.bits());
  }
}

// This registers 2 phases × (5 out + 5 in directions) = 20 zoom benchmarks of 50 steps each, such
// as "ZoomOutLeftEntry", and 4 rotate benchmarks of 11 angles each, such as "RotateHalvesCounter".
void Register() {
  const std::pair<const char*, DirType> outs[] = {{"Left", DirType::Left},
                                                  {"Right", DirType::Right},
                                                  {"Up", DirType::Up},
                                                  {"Down", DirType::Down},
                                                  {"LeftUp", DirType::LeftUp}};
  const std::pair<const char*, DirType> ins[] = {{"Left", DirType::Left},
                                                 {"Right", DirType::Right},
                                                 {"Up", DirType::Up},
                                                 {"Down", DirType::Down},
                                                 {"RightDown", DirType::RightDown}};
  for (bool exit : {false, true}) {
    const std::string phase = exit ? "Exit" : "Entry";
    for (const auto& [name, dir] : outs)
      benchmark::RegisterBenchmark(
          ("ZoomOut" + std::string(name) + phase).c_str(),
          [dir = dir, exit](benchmark::State& s) { Zoom(s, false, dir, exit); })
          ->DenseRange(1, 50, 1)
          ->Unit(benchmark::kMicrosecond);
    for (const auto& [name, dir] : ins)
      benchmark::RegisterBenchmark(
          ("ZoomIn" + std::string(name) + phase).c_str(),
          [dir = dir, exit](benchmark::State& s) { Zoom(s, true, dir, exit); })
          ->DenseRange(1, 50, 1)
          ->Unit(benchmark::kMicrosecond);
  }
  for (int halves : {0, 1})
    for (uint8_t sense : {0, 1})
      benchmark::RegisterBenchmark(
          (std::string("Rotate") + (halves ? "Halves" : "Whole") +
           (sense ? "Counter" : "Clockwise"))
              .c_str(),
          [halves, sense](benchmark::State& s) { Turn(s, halves ? kW / 2 : kW, sense); })
          ->DenseRange(1, 11, 1)
          ->Unit(benchmark::kMicrosecond);
}

}  // namespace

// The benchmarks are registered before the flags are parsed and the run starts, so a filter given
// on the command line can select among them.
int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

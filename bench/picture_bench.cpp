// Pictures and backgrounds on a 64 x 32-module screen (1024 x 512 pixels):
// - decode and fit of a 1024 x 512 JPEG (budget 10 ms): libjpeg decode, fitting to the
//   module grid and capture into module pixel data in full colour;
// - one display tick of the plain show over a background (budget 0.5 ms): a still page
//   background, and an animated background that shows a new frame at every tick (its frame
//   is drawn from module pixel data first).
// Tick rows carry x_memcpy, their time over a plain memcpy of the frame (the row
// Memcpy1024x512) measured in the same run; the tick budget is also 5 times that.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <memory>

#include "bench/memcpy_reference.h"
#include "core/form_main.h"
#include "platform/raster.h"
#include "playback/form_preview.h"
#include "playback/jpeg_decoder.h"
#include "playback/picture_fit.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"

namespace {

constexpr int kModulesWide = 64;
constexpr int kModulesHigh = 32;
constexpr int kW = kModulesWide * 16;
constexpr int kH = kModulesHigh * 16;

QImage Photo() {
  QImage img(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.setPixel(x, y, qRgb((x * 3 + y) & 0xFF, (x ^ y) & 0xFF, (y * 5 / 3) & 0xFF));
  return img;
}

void DecodeAndFitJpeg(benchmark::State& state) {
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(90);
  writer.write(Photo());
  for (auto _ : state) {
    TJpegDecoder decoder;
    if (!decoder.LoadFromBytes(file)) state.SkipWithError("decode failed");
    FittedPicture fit = FitPictureToGrid(decoder.Bitmap, kModulesWide, kModulesHigh, 24);
    benchmark::DoNotOptimize(fit.Data.data());
  }
}
BENCHMARK(DecodeAndFitJpeg)->Unit(benchmark::kMillisecond);

BENCHMARK(bench_reference::MemcpyRow)->Name("Memcpy1024x512")->Unit(benchmark::kMicrosecond);

struct Renderer {
  QTemporaryDir dir;
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TFormPreview> preview;

  Renderer() {
    form = std::make_unique<TFormMain>(dir.path(), QStringLiteral("zebl-display"));
    form->Setup.ModuleWidth = kModulesWide;
    form->Setup.ModuleHeight = kModulesHigh;
    preview = std::make_unique<TFormPreview>(form.get());
    TFormPreview& p = *preview;
    p.PaintBox->SetSize(kW, kH);
    p.SrcPImage = MakeBitmap(kW, kH);
    p.PageImage = new TFormTextImage(&p);
    p.PageImage->Image1 = Photo();
    p.AreaWidth = {kW, kW, 0};
    p.AreaHeight = {kH, kH, 0};
    p.PageHeight = kH;
    p.AreaDone = {0, 1, 1};
    p.PageNumber = 1;
    p.Item.BGIndex = 1;
    p.CurFileType = 3;
    p.CurEffect = {0, 0};
  }
};

Renderer& Shared() {
  static Renderer* renderer = new Renderer;  // one window for the whole run
  return *renderer;
}

void TickOverStillBackground(benchmark::State& state) {
  TFormPreview& p = *Shared().preview;
  p.BGKind = 1;
  p.BGImage = MakeBitmap(kW, kH);
  for (int y = 0; y < kH; y += 4)
    for (int x = 0; x < kW; ++x) p.BGImage.setPixel(x, y, qRgb(255, 255, 0));
  bench_reference::RatioTimer ratio(state);
  for (auto _ : state) {
    p.AreaStep[0] = 1;
    p.AreaDone[0] = 0;
    benchmark::DoNotOptimize(p.DisplayTick());
  }
  ratio.Stop();
}
BENCHMARK(TickOverStillBackground)->Unit(benchmark::kMicrosecond);

void TickOverAnimatedBackground(benchmark::State& state) {
  TFormPreview& p = *Shared().preview;
  p.BGKind = 2;
  p.BGWidth = kW;
  p.BGHeight = kH;
  p.BGFrameCount = 2;
  p.Media.BGColorMode = 24;
  p.BGFrameBytes = static_cast<int32_t>(ModuleDataSize(24, kW, kH));
  p.BGData.assign(static_cast<size_t>(p.BGFrameBytes) * 2, 0);
  for (size_t i = 0; i < p.BGData.size(); i += 7) p.BGData[i] = 200;
  int frame = 0;
  bench_reference::RatioTimer ratio(state);
  for (auto _ : state) {
    p.BGFrame = frame ^= 1;  // a new frame at every tick: the worst case
    p.AreaStep[0] = 1;
    p.AreaDone[0] = 0;
    benchmark::DoNotOptimize(p.DisplayTick());
  }
  ratio.Stop();
}
BENCHMARK(TickOverAnimatedBackground)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bench_reference::MemcpySeconds();  // the reference, before any tick
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// One DisplayTick of each built effect on a 64 x 32-module screen (1024 x 512 pixels), on a
// real renderer window (offscreen), at a step in the middle of the effect; microseconds per
// frame.  The step is set back before every tick so the effect never ends.  The budget is
// 500 us per tick and 5 times a plain memcpy of the frame, measured in the same run: the row
// Memcpy1024x512, and each row's counter x_memcpy (median: --benchmark_repetitions=N
// --benchmark_report_aggregates_only).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "bench/memcpy_reference.h"
#include "core/form_main.h"
#include "effects/effect_types.h"
#include "playback/form_preview.h"
#include "playback/text_image.h"

namespace {

// Each module is 16 x 16 pixels, so 64 modules across give kW = 1024 and 32 modules down give kH =
// 512.
constexpr int kModulesWide = 64;
constexpr int kModulesHigh = 32;
constexpr int kW = kModulesWide * 16;
constexpr int kH = kModulesHigh * 16;

// Builds one main form in a temporary folder and one preview form the size of the screen, then
// fills every image and area field a tick reads, so each effect has content to draw.
struct Renderer {
  QTemporaryDir dir;
  // Declared before `preview`, so it is destroyed after it; the preview is built from `form.get()`
  // and must not outlive the form.
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TFormPreview> preview;

  Renderer() {
    form = std::make_unique<TFormMain>(dir.path(), QStringLiteral("zebl-display"));
    // The module counts are set before the preview is built from the form.
    form->Setup.ModuleWidth = kModulesWide;
    form->Setup.ModuleHeight = kModulesHigh;
    preview = std::make_unique<TFormPreview>(form.get());
    TFormPreview& p = *preview;
    p.PaintBox->SetSize(kW, kH);
    p.SrcPImage = QImage(kW, kH, QImage::Format_RGB32);
    p.SrcPImage.fill(qRgb(20, 40, 60));
    p.PageImage = new TFormTextImage(&p);
    p.PageImage->SetImageSize(kW, kH);
    // A gradient page; qRgb keeps only the low 8 bits of each channel, so pixel (300, 5) becomes
    // red 44, green 5 and blue (300 ^ 5) & 255 = 41.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.PageImage->Image1.setPixel(x, y, qRgb(x, y, x ^ y));
    p.BGImage = QImage(kW, kH, QImage::Format_RGB32);
    p.BGImage.fill(Qt::black);
    // A black background with a red diagonal from (0, 0) to (511, 511); i stays below kH, which is
    // less than kW, so every x is inside the width.
    for (int i = 0; i < kH; ++i) p.BGImage.setPixel(i, i, qRgb(255, 0, 0));
    // Area 0 spans the whole 1024 x 512 screen, and area 1 gets a width but no height.
    p.AreaWidth = {kW, kW, 0};
    p.AreaHeight = {kH, 0, 0};
    p.PageHeight = kH;
    // Area 0 starts at 0 and Tick resets it to 0 before every tick, while areas 1 and 2 stay at 1.
    p.AreaDone = {0, 1, 1};
    p.PageNumber = 1;
    // The curved scroll's strip and second snapshot, and the bouncing columns' gaps.
    p.RunOut = kW + 72;
    // A different flat colour from SrcPImage, so a frame that mixes the two snapshots differs from
    // either one.
    p.SrcPImage2 = QImage(kW, kH, QImage::Format_RGB32);
    p.SrcPImage2.fill(qRgb(60, 40, 20));
    // Two offsets per module column, 128 in all, with every direction 0.
    p.BounceOffsets.assign(2 * kModulesWide, 0);
    p.BounceDirs.assign(2 * kModulesWide, 0);
    for (size_t c = 0; c < p.BounceOffsets.size(); ++c)
      p.BounceOffsets[c] = static_cast<int32_t>(c % (2 * (kModulesHigh - 4)));
    p.HoldTime = 1000;  // the bouncing columns run on
  }
};

// Points the shared preview at one case and times DisplayTick on it; the setup before the loop is
// outside the timing.
void Tick(benchmark::State& state, _STEffectPair pair, int32_t step, int32_t phase,
          bool background) {
  // Built on the first row and never deleted, so every row reuses one window; it is created only
  // once main has made the QApplication.
  static Renderer* renderer = new Renderer;  // one window for the whole run
  TFormPreview& p = *renderer->preview;
  p.CurEffect = pair;
  // Both the current effect and the item's entry effect are set to the same pair.
  p.Item.MainEnterEffect = pair;
  // The case table passes 0 for Entry rows and 2 for Exit rows.
  p.Phase = phase;
  p.Item.BGIndex = background ? 1 : 0;
  // These are set again on every row because all rows share one preview, so each row starts from
  // the same values whatever an earlier row left.
  p.TallScrollPasses = {1, 0, 0};
  p.TallScrollDir = {1, 0, 0};
  // Started after the setup, so x_memcpy covers only the loop.
  bench_reference::RatioTimer ratio(state);
  for (auto _ : state) {
    // The step and the done flag are reset inside the loop, so every tick renders the same
    // mid-effect frame and the effect never ends.
    p.AreaStep[0] = step;
    p.AreaDone[0] = 0;
    benchmark::DoNotOptimize(p.DisplayTick());
  }
  // Sets x_memcpy to the wall time per tick over the memcpy time; for example, a 400 us tick
  // against a 100 us copy gives 4, inside the budget of 5.
  ratio.Stop();
}

void Register() {
  struct Case {
    const char* name;
    _STEffectPair pair;
    int32_t step;
    int32_t phase;
  };
  // "Middle" steps are kW / 2 = 512 for horizontal moves, kH / 2 = 256 for vertical ones, and a
  // quarter (256 or 128) for curtains, which close from both sides.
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
      {"WipeLeftEntry", MakePair(EffectType::Wipe, DirType::Left), kW / 2, 0},
      {"WipeLeftExit", MakePair(EffectType::Wipe, DirType::Left), kW / 2, 2},
      {"WipeRightEntry", MakePair(EffectType::Wipe, DirType::Right), kW / 2, 0},
      {"WipeRightExit", MakePair(EffectType::Wipe, DirType::Right), kW / 2, 2},
      {"WipeUpEntry", MakePair(EffectType::Wipe, DirType::Up), kH / 2, 0},
      {"WipeUpExit", MakePair(EffectType::Wipe, DirType::Up), kH / 2, 2},
      {"WipeDownEntry", MakePair(EffectType::Wipe, DirType::Down), kH / 2, 0},
      {"WipeDownExit", MakePair(EffectType::Wipe, DirType::Down), kH / 2, 2},
      {"BlindLeftEntry", MakePair(EffectType::Blind, DirType::Left), 8, 0},
      {"BlindLeftExit", MakePair(EffectType::Blind, DirType::Left), 8, 2},
      {"BlindRightEntry", MakePair(EffectType::Blind, DirType::Right), 8, 0},
      {"BlindRightExit", MakePair(EffectType::Blind, DirType::Right), 8, 2},
      {"BlindUpEntry", MakePair(EffectType::Blind, DirType::Up), 8, 0},
      {"BlindUpExit", MakePair(EffectType::Blind, DirType::Up), 8, 2},
      {"BlindDownEntry", MakePair(EffectType::Blind, DirType::Down), 8, 0},
      {"BlindDownExit", MakePair(EffectType::Blind, DirType::Down), 8, 2},
      {"CurtainHoriSideEntry", MakePair(EffectType::Curtain, DirType::HoriSide), kW / 4, 0},
      {"CurtainHoriSideExit", MakePair(EffectType::Curtain, DirType::HoriSide), kW / 4, 2},
      {"CurtainHoriCenterEntry", MakePair(EffectType::Curtain, DirType::HoriCenter), kW / 4, 0},
      {"CurtainHoriCenterExit", MakePair(EffectType::Curtain, DirType::HoriCenter), kW / 4, 2},
      {"CurtainVertSideEntry", MakePair(EffectType::Curtain, DirType::VertSide), kH / 4, 0},
      {"CurtainVertSideExit", MakePair(EffectType::Curtain, DirType::VertSide), kH / 4, 2},
      {"CurtainVertCenterEntry", MakePair(EffectType::Curtain, DirType::VertCenter), kH / 4, 0},
      {"CurtainVertCenterExit", MakePair(EffectType::Curtain, DirType::VertCenter), kH / 4, 2},
      {"ZoomOutLeftEntry", MakePair(EffectType::ZoomOut, DirType::Left), 25, 0},
      {"ZoomOutLeftExit", MakePair(EffectType::ZoomOut, DirType::Left), 25, 2},
      {"ZoomOutRightEntry", MakePair(EffectType::ZoomOut, DirType::Right), 25, 0},
      {"ZoomOutRightExit", MakePair(EffectType::ZoomOut, DirType::Right), 25, 2},
      {"ZoomOutUpEntry", MakePair(EffectType::ZoomOut, DirType::Up), 25, 0},
      {"ZoomOutUpExit", MakePair(EffectType::ZoomOut, DirType::Up), 25, 2},
      {"ZoomOutDownEntry", MakePair(EffectType::ZoomOut, DirType::Down), 25, 0},
      {"ZoomOutDownExit", MakePair(EffectType::ZoomOut, DirType::Down), 25, 2},
      {"ZoomOutLeftUpEntry", MakePair(EffectType::ZoomOut, DirType::LeftUp), 25, 0},
      {"ZoomOutLeftUpExit", MakePair(EffectType::ZoomOut, DirType::LeftUp), 25, 2},
      {"ZoomInLeftEntry", MakePair(EffectType::ZoomIn, DirType::Left), 25, 0},
      {"ZoomInLeftExit", MakePair(EffectType::ZoomIn, DirType::Left), 25, 2},
      {"ZoomInRightEntry", MakePair(EffectType::ZoomIn, DirType::Right), 25, 0},
      {"ZoomInRightExit", MakePair(EffectType::ZoomIn, DirType::Right), 25, 2},
      {"ZoomInUpEntry", MakePair(EffectType::ZoomIn, DirType::Up), 25, 0},
      {"ZoomInUpExit", MakePair(EffectType::ZoomIn, DirType::Up), 25, 2},
      {"ZoomInDownEntry", MakePair(EffectType::ZoomIn, DirType::Down), 25, 0},
      {"ZoomInDownExit", MakePair(EffectType::ZoomIn, DirType::Down), 25, 2},
      {"ZoomInRightDownEntry", MakePair(EffectType::ZoomIn, DirType::RightDown), 25, 0},
      {"ZoomInRightDownExit", MakePair(EffectType::ZoomIn, DirType::RightDown), 25, 2},
      {"RotateCounter", MakePair(EffectType::Rotate, DirType::Counter), 1, 0},
      {"RotateCounter120", MakePair(EffectType::Rotate, DirType::Counter), 4, 0},
      {"RotateClockwise", MakePair(EffectType::Rotate, DirType::Clockwise), 1, 0},
      {"RotateClockwise120", MakePair(EffectType::Rotate, DirType::Clockwise), 4, 0},
      {"RotateCounter2", MakePair(EffectType::Rotate, DirType::Counter2), 1, 0},
      {"RotateCounter2120", MakePair(EffectType::Rotate, DirType::Counter2), 4, 0},
      {"RotateClockwise2", MakePair(EffectType::Rotate, DirType::Clockwise2), 1, 0},
      {"RotateClockwise2120", MakePair(EffectType::Rotate, DirType::Clockwise2), 4, 0},
      // Blinks: a colour step of every DirType (All at its last colour), and a plain step.
      {"BlinkBGPlain", MakePair(EffectType::BlinkBG, DirType::Red), 1, 0},
      {"BlinkBGRed", MakePair(EffectType::BlinkBG, DirType::Red), 5, 0},
      {"BlinkBGGreen", MakePair(EffectType::BlinkBG, DirType::Green), 5, 0},
      {"BlinkBGBlue", MakePair(EffectType::BlinkBG, DirType::Blue), 5, 2},
      {"BlinkBGWhite", MakePair(EffectType::BlinkBG, DirType::White), 5, 0},
      {"BlinkBGAll", MakePair(EffectType::BlinkBG, DirType::All), 65, 0},
      {"BlinkBGNoColour", MakePair(EffectType::BlinkBG, DirType::Left), 5, 0},
      {"BlinkTextPlain", MakePair(EffectType::BlinkText, DirType::Red), 1, 0},
      {"BlinkTextRed", MakePair(EffectType::BlinkText, DirType::Red), 5, 0},
      {"BlinkTextGreen", MakePair(EffectType::BlinkText, DirType::Green), 5, 0},
      {"BlinkTextBlue", MakePair(EffectType::BlinkText, DirType::Blue), 5, 2},
      {"BlinkTextWhite", MakePair(EffectType::BlinkText, DirType::White), 5, 0},
      {"BlinkTextAll", MakePair(EffectType::BlinkText, DirType::All), 65, 0},
      {"BlinkTextNoRule", MakePair(EffectType::BlinkText, DirType::Left), 5, 0},
      // Curved scroll: entry through the middle, exit with both snapshots, other DirTypes.
      {"CurvedEntry", MakePair(EffectType::Effect3D, DirType::Left), kW / 2, 0},
      {"CurvedExit", MakePair(EffectType::Effect3D, DirType::Left), kW / 2, 2},
      {"CurvedOtherDir", MakePair(EffectType::Effect3D, DirType::Right), kW / 2, 0},
      // Test lines: every pattern, and the black screen of the other DirTypes.
      {"TestVertical", MakePair(EffectType::Test, DirType::Left), 8, 0},
      {"TestHorizontal", MakePair(EffectType::Test, DirType::Down), 8, 0},
      {"TestSlant", MakePair(EffectType::Test, DirType::RightDown), 16, 0},
      {"TestAllSlant", MakePair(EffectType::Test, DirType::NoDir), 68, 0},
      {"TestBlack", MakePair(EffectType::Test, DirType::Up), 8, 0},
      {"ColumnBounce", MakePair(EffectType::ColumnBounce, DirType::NoDir), 200, 0},
  };
  // Registered first, so the reference row runs and is reported ahead of the ticks.
  benchmark::RegisterBenchmark("Memcpy1024x512", bench_reference::MemcpyRow)
      ->Unit(benchmark::kMicrosecond);
  // Each case becomes two rows, for example "FadeIn" and "FadeIn/background". The lambda copies
  // the case because `cases` is local to Register and is gone by the time the rows run.
  for (const Case& c : cases)
    for (bool background : {false, true})
      benchmark::RegisterBenchmark(
          (std::string(c.name) + (background ? "/background" : "")).c_str(),
          [c, background](benchmark::State& s) { Tick(s, c.pair, c.step, c.phase, background); })
          ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform unless the caller chose one, so the run needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before Register's rows run, since the first Tick builds the widgets.
  QApplication app(argc, argv);
  bench_reference::MemcpySeconds();  // the reference, before any tick
  // Rows are registered before Initialize, so the benchmark filter flags it parses see them.
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// One screen of 16 x 16 glyphs: a 64 x 32-module screen (1,024 x 512 pixels) filled with
// 64 x 32 glyphs at size index 2, from the Hangul block of a glyph file in a temporary folder.
// Budget: 2 ms a screen.  Composed syllables and the 8 x 16 glyphs for comparison.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/file_cache.h"
#include "playback/bitmap_glyphs.h"

namespace {

constexpr int kColumns = 64;
constexpr int kRows = 32;

struct Fixture {
  QTemporaryDir dir;
  GlyphSource source;
  QImage screen = MakeBitmap(kColumns * 16, kRows * 16);

  Fixture() {
    source.glyphFilePath = (dir.path() + "/nfont_00.fnt").toStdString();
    // 8 x 16 glyphs, then the jamo block at 8 KiB and 11,172 syllables at 32 KiB.
    QByteArray file(32768 + 11172 * 32, '\0');
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 73) ^ (i >> 5));
    QFile f(dir.path() + "/nfont_00.fnt");
    if (f.open(QIODevice::WriteOnly)) f.write(file);
    f.close();
    ForgetCachedFile(source.glyphFilePath);
    const uint8_t directory[14] = {32, 0, 0x00, 0xAC, 0, 0, 0, 0, 8, 0, 0x61, 0x88, 0, 0};
    for (int i = 0; i < 14; ++i) source.directory[static_cast<size_t>(13 + i)] = directory[i];
  }
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void WideGlyphScreen(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    int code = 0xAC00;
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kColumns; ++col)
        DrawWideGlyph(f.source, f.screen, code++, 1, 2, 0x00FFFF, 0x000080, col * 16, row * 16);
    benchmark::DoNotOptimize(f.screen.constBits());
  }
}
BENCHMARK(WideGlyphScreen)->Unit(benchmark::kMillisecond);

void ComposedSyllableScreen(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    uint16_t code = 0x8861;
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kColumns; ++col)
        DrawJohabSyllable(f.source, f.screen, code++, 2, 0x00FFFF, 0, col * 16, row * 16);
    benchmark::DoNotOptimize(f.screen.constBits());
  }
}
BENCHMARK(ComposedSyllableScreen)->Unit(benchmark::kMillisecond);

void ScaledAsciiScreen(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    for (int row = 0; row < kRows * 16 / 24; ++row)
      for (int col = 0; col < kColumns * 16 / 12; ++col)
        DrawAsciiGlyph(f.source, f.screen, 33 + (row + col) % 90, 4, 0x00FFFF, 0, col * 12,
                       row * 24);
    benchmark::DoNotOptimize(f.screen.constBits());
  }
}
BENCHMARK(ScaledAsciiScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// effect-render: draws one transition effect step by step from a page image and writes every
// frame as a numbered PNG file, for people and for checking effects by eye.
//
//   effect-render --page page.png --effect 2 --dir 5 --out frames/
//                 [--exit] [--snapshot old.png] [--background bg.png]
//                 [--width W] [--height H] [--max-frames N]
//                 [--three-colour] [--hold N] [--seed N] [--strip strip.png [--strip-every N]]
//
// The screen is W x H (by default the page's size; a taller page scrolls).  The steps run as
// the display tick runs them: an entry from step 1, an exit from step 0, up to the effect's
// last step, the up-and-down scroll in its five passes.  Frames are frame_0001.png ....
// --three-colour draws for a red/green/yellow screen; --hold is the hold time (units of
// 500 ms) that ends the bouncing columns; --seed picks their start gaps; --strip also writes
// every Nth frame one below the other into one PNG.  Frames of an earlier run in the --out
// folder (frame_*.png) are removed first, so the folder holds this run's frames only; other
// files there stay.
//
// --effect and --dir are the display's own numbers (EffectType, DirType), not the effect codes
// of play lists and pages (playlist-writer's ENTER and EXIT): --help lists every such code
// with the pair it stands for, from the display's own table.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "effects/compose.h"
#include "effects/effect_frame.h"
#include "effects/effect_types.h"
#include "effects/playlist_codes.h"
#include "playback/area_end_test.h"
#include "tools/tool_args.h"

namespace {

int Refuse(const QString& text) {
  return tool_args::Refuse("effect-render", text);
}

int Fail(const QString& text) {
  std::fprintf(stderr, "effect-render: %s\n", qPrintable(text));
  return 1;
}

QImage LoadRgb32(const QString& path) {
  QImage image(path);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// The bouncing columns' start gaps as an item's start makes them: one per 8-pixel column,
// below 2 x (module rows - 4), all different while different values are left.
void MakeBounceGaps(int width, int height, unsigned seed, std::vector<int32_t>& offsets,
                    std::vector<uint8_t>& dirs) {
  const int n = 2 * (width / 16);
  const int range = 2 * (height / 16 - 4);
  std::mt19937 random(seed);
  offsets.assign(static_cast<size_t>(n), 0);
  dirs.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    auto draw = [&] { return range > 0 ? static_cast<int32_t>(random() % unsigned(range)) : 0; };
    int32_t v = draw();
    auto taken = [&](int32_t x) {
      for (int j = 0; j < i; ++j)
        if (offsets[size_t(j)] == x) return true;
      return false;
    };
    if (i < range)
      while (taken(v)) v = draw();
    offsets[size_t(i)] = v;
  }
}

// The help's description: what the numbers of --effect and --dir are, and each play-list
// effect code as the pair it stands for, taken from the display's table (SplitEffectCode),
// so the help says what the display does.
QString Description() {
  QString text =
      "Renders one transition effect to numbered PNG files.\n\n"
      "--effect: 0 stop, 1 random, 2 shift, 3 wipe, 4 blind, 5 curtain, 6 zoom out, 7 zoom in,\n"
      "  8 rotate, 9 blink background, 10 blink text, 11 3D, 12 test, 13 bouncing columns\n"
      "--dir: 0 none, 1 bright on, 2 bright off, 3 horizontal mirror, 4 vertical mirror,\n"
      "  5 left, 6 right, 7 up, 8 down, 9 left-up, 10 up-down, 11 push left, 12 left-down,\n"
      "  13 right-up, 14 right-down, 15 centre, 16-21 curtains' sides and centres,\n"
      "  22-25 rotations, 26-30 red, green, blue, white, all, 31 sequential, 32 random\n"
      "  order, 33, 34 none, 35-38 shift left, right, up, down\n\n"
      "A play-list or page effect code (playlist-writer's ENTER and EXIT) is the pair\n"
      "--effect/--dir below (CODE=EFFECT/DIR); other codes are no effect:\n";
  int inLine = 0;
  for (uint32_t code = 0; code < 256; ++code) {
    uint8_t effect = 0, dir = 0;
    SplitEffectCode(code, effect, dir);
    if (effect == 255) continue;
    text += QString("  %1=%2/%3").arg(code, 3).arg(effect).arg(dir, -2);
    if (++inLine == 8) {
      text += "\n";
      inLine = 0;
    }
  }
  if (inLine != 0) text += "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(Description());
  parser.addHelpOption();
  const QCommandLineOption pageOpt("page", "Page image.", "file");
  const QCommandLineOption effectOpt("effect", "EffectType 0..13.", "n", "2");
  const QCommandLineOption dirOpt("dir", "DirType 0..38.", "n", "5");
  const QCommandLineOption exitOpt("exit", "Draw the exit effect (from step 0).");
  const QCommandLineOption snapOpt("snapshot", "Old screen content (default: the page).", "file");
  const QCommandLineOption bgOpt("background", "Background laid over the page.", "file");
  const QCommandLineOption widthOpt("width", "Screen width in pixels.", "n");
  const QCommandLineOption heightOpt("height", "Screen height in pixels.", "n");
  const QCommandLineOption maxOpt("max-frames", "Stop after this many frames.", "n", "2000");
  const QCommandLineOption outOpt("out", "Folder for the frames (created).", "folder");
  const QCommandLineOption threeOpt("three-colour", "Draw for a red/green/yellow screen.");
  const QCommandLineOption holdOpt("hold", "Hold time in units of 500 ms (bouncing columns).", "n",
                                   "2");
  const QCommandLineOption seedOpt("seed", "Seed of the bouncing columns' gaps.", "n", "1");
  const QCommandLineOption stripOpt("strip", "Also write the frames one below the other.", "file");
  const QCommandLineOption everyOpt("strip-every", "Put every Nth frame into the strip.", "n", "1");
  const QList<QCommandLineOption> options = {pageOpt,  effectOpt, dirOpt,    exitOpt,  snapOpt,
                                             bgOpt,    widthOpt,  heightOpt, maxOpt,   outOpt,
                                             threeOpt, holdOpt,   seedOpt,   stripOpt, everyOpt};
  parser.addOptions(options);
  // A stray negative number is refused as the word it is, not as the option "5" of "-5".
  if (!parser.parse(tool_args::MarkNegativeWords(app.arguments(), options)))
    return Refuse(tool_args::ParseRefusal(parser, options));
  if (parser.isSet("help")) parser.showHelp(0);
  if (!parser.positionalArguments().isEmpty())
    return Refuse("unexpected argument " +
                  tool_args::Unmarked(parser.positionalArguments().first()));

  // Every number is checked before anything is read or written.
  struct Number {
    const QCommandLineOption& option;
    long long low, high;
    long long value;
  };
  Number numbers[] = {
      {effectOpt, 0, static_cast<int>(EffectType::ColumnBounce), 0},
      {dirOpt, 0, static_cast<int>(DirType::ShiftDown), 0},
      {widthOpt, 1, 8192, 0},
      {heightOpt, 1, 8192, 0},
      {maxOpt, 1, 1000000, 0},
      {holdOpt, 0, 255, 0},
      {seedOpt, 0, 4294967295LL, 0},
      {everyOpt, 1, 1000000, 0},
  };
  for (Number& n : numbers) {
    if (!parser.isSet(n.option) && n.option.defaultValues().isEmpty()) continue;
    const QString name = "--" + n.option.names().first();
    const QString text = parser.value(n.option);
    if (!tool_args::IntIn(text, n.low, n.high, n.value))
      return Refuse(tool_args::NotInRange(name, text, n.low, n.high));
  }
  const auto [effect, dir, widthArg, heightArg, maxArg, holdArg, seedArg, everyArg] = numbers;

  if (!parser.isSet(pageOpt) || !parser.isSet(outOpt)) return Fail("--page and --out are needed");
  const QImage page = LoadRgb32(parser.value(pageOpt));
  if (page.isNull()) return Fail("cannot read the page image " + parser.value(pageOpt));
  const int width = parser.isSet(widthOpt) ? static_cast<int>(widthArg.value) : page.width();
  const int height = parser.isSet(heightOpt) ? static_cast<int>(heightArg.value) : page.height();
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return Fail("screen size out of range");
  QImage snapshot = page.copy(0, 0, width, height);
  if (parser.isSet(snapOpt)) {
    snapshot = LoadRgb32(parser.value(snapOpt));
    if (snapshot.isNull()) return Fail("cannot read the snapshot " + parser.value(snapOpt));
  }
  QImage background;
  if (parser.isSet(bgOpt)) {
    background = LoadRgb32(parser.value(bgOpt));
    if (background.isNull()) return Fail("cannot read the background " + parser.value(bgOpt));
  }
  const QString outDir = parser.value(outOpt);
  if (!QDir().mkpath(outDir)) return Fail("cannot create " + outDir);
  for (const QString& old : QDir(outDir).entryList({"frame_*.png"}, QDir::Files)) {
    if (!QDir(outDir).remove(old)) return Fail("cannot remove the earlier frame " + old);
  }

  const bool exit = parser.isSet(exitOpt);
  const _STEffectPair pair{static_cast<uint8_t>(effect.value), static_cast<uint8_t>(dir.value)};
  QImage screen(width, height, QImage::Format_RGB32);
  screen.fill(Qt::black);
  FadeTableArray fade{};
  // An item whose entry is the curved scroll gets its strip when it starts; it scrolls the
  // whole page through and on out of the screen.
  const bool curved = pair.EffectType == static_cast<uint8_t>(EffectType::Effect3D);
  int32_t runOut = curved && !exit ? RunOutForWidth(width, 1) : 0;
  std::vector<int32_t> bounceOffsets;
  std::vector<uint8_t> bounceDirs;
  MakeBounceGaps(width, height, static_cast<unsigned>(seedArg.value), bounceOffsets, bounceDirs);
  const int32_t hold = static_cast<int32_t>(holdArg.value);

  // The whole-screen sizes as the loaders keep them: the content moves over the page's width.
  const int32_t widths[3] = {width, std::max(width, page.width()) + runOut, 0};
  const int32_t heights[3] = {height, height, 0};
  const AreaEndLengths lengths =
      AreaLengthsFor(0, false, widths, heights, std::max(height, page.height()));

  EffectFrame frame;
  frame.page = &page;
  frame.snapshot = &snapshot;
  frame.screen = &screen;
  frame.phase = exit ? 2 : 0;
  frame.width = width;
  frame.height = height;
  frame.curEffect = pair;
  frame.pageHeight = std::max(height, page.height());
  frame.runOut = &runOut;
  frame.fadeTable = &fade;
  frame.programType = parser.isSet(threeOpt) ? kThreeColourProgramType : 0;
  frame.moduleHeight = height / 16;
  frame.bounceOffsets = &bounceOffsets;
  frame.bounceDirs = &bounceDirs;
  if (!background.isNull())
    frame.compose = [&background](QImage& image) { ComposeUnderBackground(image, background); };

  int32_t step = exit ? 0 : 1;
  const int maxFrames = static_cast<int>(maxArg.value);
  const int every = static_cast<int>(everyArg.value);
  std::vector<QImage> stripFrames;
  int written = 0;
  for (bool ended = false; !ended && written < maxFrames;) {
    frame.step = step;
    RenderFrame(frame);
    const QString name =
        QDir(outDir).filePath(QString("frame_%1.png").arg(written + 1, 4, 10, QChar('0')));
    if (!screen.save(name, "PNG")) return Fail("cannot write " + name);
    if (written % every == 0) stripFrames.push_back(screen.copy());
    ++written;
    ended =
        TestAreaEnd(0, pair, lengths, hold, step, frame.areas[0].tallPasses, frame.areas[0].tallDir)
            .ended;
  }
  if (parser.isSet(stripOpt)) {
    // One frame below the other, a grey line between two frames.
    const int gap = 1;
    const int64_t stripHeight = int64_t(stripFrames.size()) * (height + gap);
    if (stripHeight > 32767) return Fail("the strip would be too tall: use --strip-every");
    QImage strip(width, static_cast<int>(stripHeight), QImage::Format_RGB32);
    strip.fill(qRgb(128, 128, 128));
    for (size_t k = 0; k < stripFrames.size(); ++k)
      for (int y = 0; y < height; ++y)
        std::memcpy(strip.scanLine(static_cast<int>(k) * (height + gap) + y),
                    stripFrames[k].constScanLine(y), size_t(width) * 4);
    if (!strip.save(parser.value(stripOpt), "PNG"))
      return Fail("cannot write " + parser.value(stripOpt));
  }
  std::printf("%d frames in %s\n", written, qPrintable(outDir));
  return 0;
}

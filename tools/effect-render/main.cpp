// effect-render: draws one transition effect step by step from a page image and writes every
// frame as a numbered PNG file, for people and for checking effects by eye.
//
//   effect-render --page page.png --effect 2 --dir 5 --out frames/
//                 [--exit] [--snapshot old.png] [--background bg.png]
//                 [--width W] [--height H] [--max-frames N] [--strip strip.png]
//
// The screen is W x H (by default the page's size; a taller page scrolls).  The steps run as
// the display tick runs them: an entry from step 1, an exit from step 0, up to the effect's
// last step, the up-and-down scroll in its five passes.  Frames are frame_0001.png ....
// --strip also writes every frame into one picture, top to bottom, two grey rows apart.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <vector>

#include "effects/compose.h"
#include "effects/effect_frame.h"
#include "playback/area_end_test.h"

namespace {

int Fail(const QString& text) {
  std::fprintf(stderr, "effect-render: %s\n", qPrintable(text));
  return 1;
}

QImage LoadRgb32(const QString& path) {
  QImage image(path);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Renders one transition effect to numbered PNG files.");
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
  const QCommandLineOption stripOpt("strip", "Also write all frames into one PNG.", "file");
  parser.addOptions({pageOpt, effectOpt, dirOpt, exitOpt, snapOpt, bgOpt, widthOpt, heightOpt,
                     maxOpt, outOpt, stripOpt});
  parser.process(app);

  if (!parser.isSet(pageOpt) || !parser.isSet(outOpt)) return Fail("--page and --out are needed");
  const QImage page = LoadRgb32(parser.value(pageOpt));
  if (page.isNull()) return Fail("cannot read the page image " + parser.value(pageOpt));
  const int width = parser.isSet(widthOpt) ? parser.value(widthOpt).toInt() : page.width();
  const int height = parser.isSet(heightOpt) ? parser.value(heightOpt).toInt() : page.height();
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

  const bool exit = parser.isSet(exitOpt);
  const _STEffectPair pair{static_cast<uint8_t>(parser.value(effectOpt).toInt()),
                           static_cast<uint8_t>(parser.value(dirOpt).toInt())};
  QImage screen(width, height, QImage::Format_RGB32);
  screen.fill(Qt::black);
  FadeTableArray fade{};
  int32_t runOut = 0;

  // The whole-screen sizes as the loaders keep them: the content moves over the page's width.
  const int32_t widths[3] = {width, std::max(width, page.width()), 0};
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
  if (!background.isNull())
    frame.compose = [&background](QImage& image) { ComposeUnderBackground(image, background); };

  int32_t step = exit ? 0 : 1;
  const int maxFrames = std::max(parser.value(maxOpt).toInt(), 1);
  int written = 0;
  std::vector<QImage> frames;  // for the strip
  for (bool ended = false; !ended && written < maxFrames;) {
    frame.step = step;
    RenderFrame(frame);
    const QString name =
        QDir(outDir).filePath(QString("frame_%1.png").arg(written + 1, 4, 10, QChar('0')));
    if (!screen.save(name, "PNG")) return Fail("cannot write " + name);
    if (parser.isSet(stripOpt)) frames.push_back(screen.copy());
    ++written;
    ended =
        TestAreaEnd(0, pair, lengths, 0, step, frame.areas[0].tallPasses, frame.areas[0].tallDir)
            .ended;
  }
  if (parser.isSet(stripOpt)) {
    constexpr int kGap = 2;  // grey rows between frames
    const qint64 stripHeight = static_cast<qint64>(written) * (height + kGap) - kGap;
    if (stripHeight > 32767) return Fail("too many frames for one strip (use --max-frames)");
    QImage strip(width, static_cast<int>(stripHeight), QImage::Format_RGB32);
    strip.fill(qRgb(128, 128, 128));
    for (size_t k = 0; k < frames.size(); ++k)
      for (int y = 0; y < height; ++y)
        std::memcpy(strip.scanLine(static_cast<int>(k) * (height + kGap) + y),
                    frames[k].constScanLine(y), static_cast<size_t>(width) * 4);
    if (!strip.save(parser.value(stripOpt), "PNG"))
      return Fail("cannot write " + parser.value(stripOpt));
  }
  std::printf("%d frames in %s\n", written, qPrintable(outDir));
  return 0;
}

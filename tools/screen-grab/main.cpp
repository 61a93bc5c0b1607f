// Test tooling: saves a picture of the whole X screen as PNG.
//   screen-grab OUT.png                 grab once
//   screen-grab OUT.png X Y             grab until the pixel (X, Y) is black (at most 10 s)
// It runs on X unless QT_QPA_PLATFORM names another platform.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <tuple>

#include "tools/tool_args.h"
#include "tools/window_platform.h"

namespace {

const char kUsage[] =
    "usage: screen-grab OUT.png [X Y]\n"
    "  Saves a picture of the whole screen as a PNG file at OUT.png.\n"
    "  X Y: grab again and again until the pixel at column X, row Y (screen pixels from the\n"
    "       top left) is black, for at most 10 s; the last picture is saved.\n"
    "  Runs on the X display of DISPLAY (or the platform QT_QPA_PLATFORM names).\n"
    "  Exit status: 0 saved, 1 no display or not saved, 2 wrong arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (tool_window::WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    // A negative X or Y is refused for its range below, not as an option.
    if (argv[i][0] == '-' && !(i >= 2 && tool_args::LooksNegative(argv[i])))
      return tool_args::Refuse("screen-grab", QString("unknown option %1").arg(argv[i]));
  }
  if (argc == 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 3)
    return tool_args::Refuse("screen-grab",
                             QString("X %1 without Y (takes OUT.png [X Y])").arg(argv[2]));
  if (argc > 4)
    return tool_args::Refuse("screen-grab",
                             QString("unexpected argument %1 (takes OUT.png [X Y])").arg(argv[4]));
  int x = 0, y = 0;
  if (argc == 4) {
    for (const auto& [name, text, value] :
         {std::tuple{"X", argv[2], &x}, std::tuple{"Y", argv[3], &y}}) {
      if (!tool_args::IntIn(QString::fromLocal8Bit(text), 0, 32767, *value))
        return tool_args::Refuse("screen-grab", tool_args::NotInRange(name, text, 0, 32767));
    }
  }
  // The X screen is what it grabs, unless the caller chose a platform.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "xcb");
  if (!tool_window::DisplayAvailable("screen-grab")) return 1;
  const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "screen-grab: the platform has no screen\n");
    return 1;
  }
  QImage image = screen->grabWindow(0).toImage();
  if (argc == 4) {
    QElapsedTimer waited;
    waited.start();
    while (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) != 0 && waited.elapsed() < 10000) {
      QThread::msleep(50);
      QCoreApplication::processEvents();
      image = screen->grabWindow(0).toImage();
    }
  }
  if (image.isNull() || !image.save(out, "PNG")) {
    std::fprintf(stderr, "screen-grab: cannot write %s\n", qPrintable(out));
    return 1;
  }
  return 0;
}

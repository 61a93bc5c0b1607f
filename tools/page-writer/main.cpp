// page-writer: makes a page file (Data/Image/<name>.dat) of any layout from a picture.
//   page-writer [--layout N] [--mode M] [--pages P] [--segments K] [--split S]
//               [--width W] [--height H] picture.png page.dat
// Width and height are in 16-pixel modules; for layouts 0, 3 and 6 to 255 they default to
// what the picture gives.  See page_encoder.h for how the picture is laid out.
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/page-writer/page_encoder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: page-writer [--layout N] [--mode 2|3|8|24] [--pages P] [--segments K]\n"
               "                   [--split S] [--width W] [--height H] picture page.dat\n");
  return 2;
}

bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  page_writer::PageSpec spec;
  spec.WidthModules = spec.HeightModules = -1;
  std::string files[2];
  int fileCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int* target = nullptr;
    if (arg == "--layout")
      target = &spec.Layout;
    else if (arg == "--mode")
      target = &spec.ColorMode;
    else if (arg == "--pages")
      target = &spec.Pages;
    else if (arg == "--segments")
      target = &spec.Segments;
    else if (arg == "--split")
      target = &spec.Split;
    else if (arg == "--width")
      target = &spec.WidthModules;
    else if (arg == "--height")
      target = &spec.HeightModules;
    if (target) {
      if (i + 1 >= argc || !ParseInt(argv[++i], target)) return Usage();
    } else if (arg.rfind("--", 0) == 0 || fileCount == 2) {
      return Usage();
    } else {
      files[fileCount++] = arg;
    }
  }
  if (fileCount != 2) return Usage();

  QImage picture(QString::fromStdString(files[0]));
  if (picture.isNull()) {
    std::fprintf(stderr, "page-writer: cannot read picture %s\n", files[0].c_str());
    return 1;
  }
  const bool banded =
      page_writer::IsRightBand(spec.Layout) || page_writer::IsBottomBand(spec.Layout);
  if (spec.WidthModules < 0 || spec.HeightModules < 0) {
    if (banded) {
      std::fprintf(stderr, "page-writer: --width and --height are needed for layouts 1, 2, 4, 5\n");
      return 2;
    }
    const int stack = spec.Pages > 1 ? spec.Pages : (spec.Segments < 1 ? 1 : spec.Segments);
    if (spec.WidthModules < 0) spec.WidthModules = picture.width() / 16;
    if (spec.HeightModules < 0) spec.HeightModules = picture.height() / 16 / stack;
  }
  QString error;
  const QByteArray page = page_writer::MakePageFile(picture, spec, &error);
  if (page.isEmpty()) {
    std::fprintf(stderr, "page-writer: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  QFile out(QString::fromStdString(files[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size()) {
    std::fprintf(stderr, "page-writer: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

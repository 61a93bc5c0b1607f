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
#include "tools/tool_args.h"

namespace {

const char kUsage[] =
    "usage: page-writer [--layout N] [--mode 2|3|8|24] [--pages P] [--segments K]\n"
    "                   [--split S] [--width W] [--height H] picture page.dat\n"
    "  Makes a page file (a text page as the display stores it in Data/Image/NAME.dat) from\n"
    "  a picture (PNG, BMP, ...); the display's first screen is the picture's top left.\n"
    "  --layout N    0 the whole page (default); 1 or 2 a band of S modules at the right;\n"
    "                4 or 5 a band of S modules at the bottom; 3 and 6 to 255 as 0\n"
    "  --mode M      pixel format: 2 two colours (red, green; 4 pixels a byte), 3 or 8 one\n"
    "                byte a pixel, 24 (default) red, green and blue bytes\n"
    "  --pages P     screens stacked one below the other in the picture (default 1)\n"
    "  --segments K  equal segments the paged data (the band, or a single page) is cut in,\n"
    "                one below the other (bands: side by side) in the picture (default 1)\n"
    "  --split S     the band's size in modules (width for layouts 1, 2; height for 4, 5)\n"
    "  --width W, --height H  the page in 16-pixel modules; for layouts 0, 3 and 6 to 255\n"
    "                they default to what the picture gives, layouts 1, 2, 4, 5 need both\n"
    "  The picture must be the page's size exactly (16 pixels a module; see page_encoder.h\n"
    "  for the bands, pages and segments); a picture of another size is refused, naming\n"
    "  both sizes, and nothing is written.  The display shows no page larger than its screen:\n"
    "  give the screen's modules as --width and --height.\n"
    "  Exit status: 0 written, 1 cannot read the picture or write the file, 2 wrong\n"
    "  arguments, 3 the picture's size does not make the page asked for.\n";

// The exit status of a picture whose size does not make the page asked for.
constexpr int kPictureDoesNotFit = 3;

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Refuse(const QString& text) {
  return tool_args::Refuse("page-writer", text);
}

// The pixel formats a page file can hold.
bool IsColorMode(int mode) {
  return mode == 2 || mode == 3 || mode == 8 || mode == 24;
}

}  // namespace

int main(int argc, char** argv) {
  page_writer::PageSpec spec;
  spec.WidthModules = spec.HeightModules = -1;
  std::string files[2];
  int fileCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The number options, each with its range (header bytes; sizes in modules).
    struct NumberOption {
      const char* name;
      int* target;
      int low, high;
    };
    const NumberOption options[] = {
        {"--layout", &spec.Layout, 0, 255},         {"--mode", &spec.ColorMode, 2, 24},
        {"--pages", &spec.Pages, 0, 255},           {"--segments", &spec.Segments, 1, 255},
        {"--split", &spec.Split, 0, 255},           {"--width", &spec.WidthModules, 1, 4095},
        {"--height", &spec.HeightModules, 1, 4095},
    };
    const NumberOption* option = nullptr;
    for (const NumberOption& o : options)
      if (arg == o.name) option = &o;
    if (option) {
      if (i + 1 >= argc) return Refuse(QString("%1 needs a value").arg(option->name));
      const QString value = QString::fromLocal8Bit(argv[++i]);
      const bool read = tool_args::IntIn(value, option->low, option->high, *option->target);
      if (option->target == &spec.ColorMode && !(read && IsColorMode(spec.ColorMode)))
        return Refuse("--mode " + value + ": not 2, 3, 8 or 24");
      if (!read)
        return Refuse(tool_args::NotInRange(option->name, value, option->low, option->high));
    } else if (arg.rfind("-", 0) == 0) {
      return Refuse(QString("unknown option %1").arg(arg.c_str()));
    } else if (fileCount == 2) {
      return Refuse(QString("unexpected argument %1").arg(arg.c_str()));
    } else {
      files[fileCount++] = arg;
    }
  }
  if (fileCount == 0) return Usage();
  if (fileCount == 1)
    return Refuse(
        QString("no page.dat after %1 (takes [OPTIONS] picture page.dat)").arg(files[0].c_str()));

  QImage picture(QString::fromStdString(files[0]));
  if (picture.isNull()) {
    std::fprintf(stderr, "page-writer: cannot read picture %s\n", files[0].c_str());
    return 1;
  }
  const bool banded =
      page_writer::IsRightBand(spec.Layout) || page_writer::IsBottomBand(spec.Layout);
  const bool sizesGiven = spec.WidthModules >= 0 && spec.HeightModules >= 0;
  if (spec.WidthModules < 0 || spec.HeightModules < 0) {
    if (banded) {
      std::fprintf(stderr, "page-writer: --width and --height are needed for layouts 1, 2, 4, 5\n");
      return 2;
    }
    const int stack = spec.Pages > 1 ? spec.Pages : (spec.Segments < 1 ? 1 : spec.Segments);
    if (spec.WidthModules < 0) spec.WidthModules = picture.width() / 16;
    if (spec.HeightModules < 0) spec.HeightModules = picture.height() / 16 / stack;
  }
  // The picture's size against the page's: a picture larger than the page (or the screen it
  // is made for) is never cut silently, nor one of part modules padded.
  if (spec.WidthModules >= 1 && spec.HeightModules >= 1 && spec.WidthModules <= 255 &&
      spec.HeightModules <= 255) {
    const QSize wanted = page_writer::SourceSize(spec);
    if (picture.size() != wanted) {
      std::fprintf(stderr,
                   "page-writer: picture %s is %d x %d pixels; a page of %d x %d modules "
                   "(layout %d) takes %d x %d: crop or scale it%s\n",
                   files[0].c_str(), picture.width(), picture.height(), spec.WidthModules,
                   spec.HeightModules, spec.Layout, wanted.width(), wanted.height(),
                   sizesGiven ? "" : ", or give --width and --height");
      return kPictureDoesNotFit;
    }
  }
  QString error;
  const QByteArray page = page_writer::MakePageFile(picture, spec, &error);
  if (page.isEmpty()) {
    // What is left to refuse is in the arguments: sizes, split, pages, segments.
    std::fprintf(stderr, "page-writer: %s\n", error.toLocal8Bit().constData());
    return 2;
  }
  QFile out(QString::fromStdString(files[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size()) {
    std::fprintf(stderr, "page-writer: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

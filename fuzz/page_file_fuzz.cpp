// Any bytes as a page file (".dat"), through the text-page loader and the background-page
// drawing, for a screen the first bytes choose.  Whatever the headers claim, nothing is read
// past the file, the page image is at least the screen's width and a drawn background has
// its page's size.
//   byte 0  screen width in modules - 1 (0..15)     byte 1  screen height in modules - 1 (0..7)
//   byte 2  colour type (0..2) and zoom (bit 2: 2)  then the file
#include <QSize>
#include <cstdlib>

#include "fuzz_support.h"
#include "playback/background_page.h"
#include "playback/page_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  PageScreen screen;
  screen.ModuleWidth = data[0] % 16 + 1;
  screen.ModuleHeight = data[1] % 8 + 1;
  screen.ProgramType = data[2] % 3;
  screen.Zoom = (data[2] & 4) ? 2 : 1;
  screen.AreaWidth = screen.ModuleWidth * 16 * screen.Zoom;
  screen.AreaHeight = screen.ModuleHeight * 16 * screen.Zoom;
  const QByteArray file(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));

  const PageFileContent page = LoadPageFile(file, screen);
  if (page.Status == PageFileStatus::Loaded && page.Page.width() < screen.AreaWidth) std::abort();

  const BackgroundPage background = DrawBackgroundPage(file, screen.ProgramType, screen.Zoom);
  if (background.Status == BackgroundPageStatus::Drawn) {
    // A page of no width or no height is an empty picture (Qt makes it 0 x 0).
    const int width = background.PageHeader.WidthModules * 16 * screen.Zoom;
    const int height = background.PageHeader.HeightModules * 16 * screen.Zoom;
    const QSize expected = width > 0 && height > 0 ? QSize(width, height) : QSize(0, 0);
    if (background.Image.size() != expected) std::abort();
  }
  return 0;
}

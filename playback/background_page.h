#pragma once
// A page file (".dat") drawn as a background: its parts by Layout, all at full size, into a
// picture of the page's own size (WidthModules x HeightModules modules).  Unlike a text page
// the band of layouts 1 and 2 lies at the left edge, with the main area to its right.
//   Layout 0, 3, 6..255  first part: its first segment, H rows by W columns at (0, 0)
//   Layout 1, 2          first part whole: H rows by W - S columns at x = S x 16;
//                        second part, first segment: H rows by S columns at x 0
//   Layout 4, 5          first part whole: H - S rows by W columns at (0, 0);
//                        second part, first segment: S rows by W columns at y = (H - S) x 16
// The first part is read from byte 288: ImageLength - 32 bytes for layout 0, else
// Part2Offset - 288; the second from Part2Offset + 32: ImageLength - Part2Offset + 224 bytes.
// Every part is staged at the start of a module buffer of ImageLength - 32 bytes and drawn
// from there, so the buffer holds the part drawn last.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

#include "playback/page_file.h"

enum class BackgroundPageStatus {
  Drawn,
  Unreadable,      // Message31: headers or parts outside the file, or parts that overrun
  ThreeColorPage,  // Message88
  FullColorPage,   // Message87
};

struct BackgroundPage {
  BackgroundPageStatus Status = BackgroundPageStatus::Unreadable;
  _STImageHeader ImageHeader{};
  _STPageHeader PageHeader{};
  int Layout = 0;
  int Split = 0;
  QImage Image;                    // W x 16 x zoom by H x 16 x zoom, black where not drawn
  std::vector<uint8_t> LedBuffer;  // the module buffer after the drawing
};

// A Segments of 0 stops the drawing at the part that needs it; what was drawn stays and the
// page counts as drawn.
BackgroundPage DrawBackgroundPage(const QByteArray& file, int programType, int zoom);

#pragma once
// The rectangles of the lines of a divided page: from the page settings in memory
// (Setup.ProtocolInfo) of the environment page (FileType 100) or of the message slot of a
// message page (50..99), and a rule of our own for divided pages of any other kind, which no
// loader produces.
#include <QRect>
#include <cstdint>

#include "playback/schedule_item.h"

class TFormMain;

// What a divided page's renderer knows of itself, for the derived rectangles.
struct DivisionPage {
  uint8_t fileType = 0;
  int32_t divMode = 0;
  int32_t divSize = 0;        // modules
  int32_t pageLayout = 0;     // 4 and 5: bands one above the other
  int32_t headerModules = 0;  // page height in modules (byte 14 of the page header)
  int32_t width = 0;          // screen width in pixels (zoomed)
  int32_t height = 0;         // screen height in pixels (zoomed)
  int32_t zoom = 1;
};

// The rectangle of line 1..3 in screen pixels (zoomed), unclipped.
QRect DivisionLineRect(const TFormMain& main, const DivisionPage& page, int line);

// Rectangles of a divided page of a kind other than environment and message pages, derived
// from the division size: line 1..3.
QRect DerivedDivisionRect(const DivisionPage& page, int line);

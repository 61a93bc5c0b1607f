#pragma once
// The rectangles of the lines of a divided page: from the page settings in memory
// (Setup.ProtocolInfo) of the environment page (FileType 100) or of the message slot of a
// message page (50..99), and a rule of our own for divided pages of any other kind, which no
// loader produces.
#include <QRect>
#include <cstdint>

#include "core/schedule_item.h"
#include "core/setup.h"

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

// The rectangle of line 1..3 in screen pixels (zoomed), unclipped: for the environment page
// from its block of `setup.ProtocolInfo`, for a message page from the block of its message
// slot `messageSlot` (its row of the message page table, 0..9 as CountMessageItems gives it), for
// any other kind derived from the division size.
QRect DivisionLineRect(const _STSetup& setup, int32_t messageSlot, const DivisionPage& page,
                       int line);

// Rectangles of a divided page of a kind other than environment and message pages, derived
// from the division size: line 1..3.
QRect DerivedDivisionRect(const DivisionPage& page, int line);

#pragma once
// The wire layouts of the page commands and the values they store, with no window state:
// the page block of the environment and message pages (0x94, 0x95), the clock screens
// (0x96), the measurement records (0x97), the font directory (0x4D) and the Windows font
// names (0x81, 0x89).
//
// Page block data (0x94 and 0x95), D data bytes:
//   d0      message page 0..9 (0x95; not read by 0x94)
//   d1      block 0..2
//   d2      display control (0x94: bits 0-6 are the repeat count, 99 endless; 0x95: 0 off,
//           99 stored as 1, any other value stored plus 1)
//   d3      display type (1 = show at once)     d4  code kind of the text
//   d5      font size + 2                        d6  entry effect code   d7  exit effect code
//   d8      colour type                          d9  speed               d10 hold-time code
//   d11-14  box: start x, start y, end x, end y, in units of 4 pixels
//   d15     background row (200 and above stored less 180)
//   d16 ..  k attribute bytes (low nibble text colour, high nibble background colour), then
//           the k text bytes of the block file; k = (D - 16) / 2, an odd last byte unused.
//
// Clock screen data (0x96), 253 bytes: screen s (0..2), line l (0..3) at 60 s + 15 l:
//   font + 1, x, y, then six (colour, clock-field code) pairs; 180-182 analog clock of
//   screen 1 (on, x, y); 183-252 the hands file name, a 70-byte UTF-16LE name field.
//
// Measurement data (0x97): records of 56 bytes, one per measurement screen; record line j
// (0..3) at 14 j: font + 1, x, y, colour, then 10 text bytes (up to the first zero byte).
#include <cstdint>

#include "hostlink/rx_frame.h"
#include "platform/cp949.h"

namespace pagedata {

constexpr int kBlockHeaderSize = 16;
constexpr int kBlocksPerPage = 3;
constexpr int kMessageSlots = 10;
constexpr int kClockScreenSize = 253;
constexpr int kClockScreens = 3;
constexpr int kClockLines = 4;
constexpr int kClockFields = 6;
constexpr int kAnalogOn = 180;
constexpr int kAnalogName = 183;
constexpr int kNameFieldSize = 70;
constexpr int kMeasureRecordSize = 56;
constexpr int kMeasureLineSize = 14;
constexpr int kMeasureTextSize = 10;
constexpr int kMeasureRecords = 8;
constexpr int kMeasureLines = 4;
constexpr int kFontDirectorySize = 57;
constexpr int kWindowsFontNameSize = 50;
constexpr int kWindowsFontNames = 3;

// The data bytes a handler may read: those that really arrived (without CRC bytes), never
// more than the receive record holds.  The stated length does not count: a stuffed frame's
// header may state any length, and the page layouts are sized by what came.
int ReceivedDataSize(const _STRxFrame& rx);

// Text bytes (and attribute bytes) of a page block of `dataSize` bytes: (D - 16) / 2, 0 below.
int PageTextLength(int dataSize);

// The header of a page block as it stands in the frame (d0 to d15).
struct PageBlockHeader {
  uint8_t slot, block, control, dispType, codeKind, fontByte, enterCode, exitCode;
  uint8_t colorType, speed, delayCode, startX, startY, endX, endY, background;
};
PageBlockHeader ReadPageBlockHeader(const uint8_t* data);

// Stored display control of the environment page (bit 7 dropped) and of a message page.
int32_t EnvironmentControl(uint8_t byte);
int32_t MessageControl(uint8_t byte);
// Stored background row: 200 to 255 give 20 to 75, smaller bytes themselves.
int32_t BackgroundRow(uint8_t byte);
// One upper-case hexadecimal digit per attribute byte: its low nibble (text colours) or its
// high nibble (background colours).
AnsiString ColourDigits(const uint8_t* attributes, int count, bool background);
// The speed text: "0(" + fastest + ")", "255(" + slowest + ")", else the decimal number.
AnsiString SpeedText(uint8_t speed, const AnsiString& fastest, const AnsiString& slowest);
// Hold time of a schedule row from a stored delay text: the number before the first "(",
// blanks trimmed (the whole text when it has none); 0 when that is no decimal number.
int32_t StayTimeOfDelay(const AnsiString& delay);

// Host clock-field code -> the clock field type the clock screens draw; 0 (nothing drawn)
// for every code without a field.
int32_t ClockFieldType(uint8_t code);

// Up to `limit` bytes of `field`, ending at its first zero byte.
AnsiString ZeroEndedText(const uint8_t* field, int limit);

}  // namespace pagedata

#pragma once
// The link frame: DLE STX, address, flags, low length byte, command, data, optional CRC,
// DLE ETX.  Plain frames are delimited by their length and double nothing; stuffed frames
// double every 0x10 after STX and end at the first DLE ETX.  Multi-byte values are
// little-endian.
#include <QByteArray>
#include <array>
#include <cstdint>

#include "hostlink/rx_frame.h"
#include "platform/cp949.h"

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

// Bits of FrameFlags above the five high length bits.
constexpr uint8_t FrameNoReply = 0x20;
constexpr uint8_t FrameHasCrc = 0x40;
constexpr uint8_t FrameStuffed = 0x80;
constexpr uint8_t kFrameLengthHighMask = 0x1F;

// The one data byte of the generic reply.
constexpr uint8_t StatusReceived = 0x03;

// Size of a file name field inside a frame: 35 UTF-16LE code units.
constexpr int kWideNameFieldSize = 70;
using WideNameField = std::array<uint8_t, kWideNameFieldSize>;

// The unframed window acknowledgement: 'Q' 'N' 'T' and the low byte of the window size.
constexpr int kWindowTokenSize = 4;
std::array<uint8_t, kWindowTokenSize> WindowToken(int32_t ackWindow);

// CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final XOR); 0 for count <= 0.
uint16_t Crc16(const uint8_t* bytes, int count);
// CRC-16/ARC of the DLE-doubled image of the bytes, without building the image.
uint16_t Crc16Doubled(const uint8_t* bytes, int count);
// Number of 0x10 bytes among count bytes; 0 for count <= 0.
int CountDle(const uint8_t* bytes, int count);
// Appends the bytes to `out` with every 0x10 written twice.
void AppendDoubled(QByteArray& out, const uint8_t* bytes, int count);

// Two upper-case hexadecimal digits: "0A", "FF", "00".
AnsiString ByteToHex(uint8_t b);
// Upper-case hexadecimal digits without a leading zero: "0", "F", "1A".
AnsiString ByteToHexShort(uint8_t b);

// FrameLength of a received header: bits 0-4 of the flags and the low byte (0..8191).
inline int FrameLengthOf(uint8_t flags, uint8_t lenLow) {
  return ((flags & kFrameLengthHighMask) << 8) | lenLow;
}

// One complete frame as the display sends it.  Plain form unless `stuffed`; with `withCrc`
// a CRC follows the data (over the plain header and data, or over the doubled image in the
// stuffed form, where the CRC bytes are doubled too).  The stuffed form sends FrameLenLow 0.
QByteArray BuildLinkFrame(uint8_t address, uint8_t command, const uint8_t* data, int count,
                          bool withCrc, bool stuffed);

// Log text of sent bytes: a blank, then each byte as two hex digits and a blank.
AnsiString HexText(const QByteArray& bytes);
// The abbreviated form: a blank, the first 21 bytes, "~ ", the last two bytes.  Frames of 23
// bytes or fewer have nothing to leave out and get the full form.
AnsiString HexTextShort(const QByteArray& bytes);

// The dump of a received host frame, appended to `sent` (the text of what was sent while it
// was handled): CR LF, 16 blanks, TAB, " Receive : 10 02 ", the four header bytes, the data
// (long data shortened to bytes 0-20, "~ " and the last two, then the CRC bytes when the
// frame has them) and "10 03 ".  The data count comes from the stated length, but never
// goes past `receivedData`, the data bytes actually stored (a stuffed frame's header may
// state any length).  The first `maskedData` data bytes show as "**" (a guard word).
AnsiString ReceivedFrameDump(const AnsiString& sent, const _STRxFrame& rx, int receivedData,
                             int maskedData = 0);

// The name field the display sends: each UTF-16 unit that code page 949 holds as two bytes
// goes as its UTF-16LE bytes, any other as its one code page byte and a zero; at most 35
// units, zero-padded.
WideNameField MakeWideNameField(const QString& name);
// A received name field as code page 949 text: `length` / 2 UTF-16LE units, zero units left
// out (they do not end the name), cut to 70 bytes.  `exact`, when given, tells whether every
// unit was converted as it is and nothing was cut (a unit the code page lacks becomes '?').
AnsiString WideNameToCp949(const uint8_t* field, int length, bool* exact = nullptr);

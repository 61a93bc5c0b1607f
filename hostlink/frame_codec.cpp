/*
 * Builds outgoing link frames in plain or DLE-doubled form with an optional CRC-16, turns sent and
 * received bytes into hex log text, and converts file-name fields between UTF-16LE units and code
 * page 949 bytes. One table-driven CRC step serves both the plain and the doubled CRC, and
 * BuildLinkFrame picks the one that matches the form it writes. The functions keep no state
 * between calls beyond the constant tables.
 */
#include "hostlink/frame_codec.h"

#include <QString>
#include <algorithm>

namespace {

// T[i]: i shifted right eight times, XOR-ing the reflected polynomial after each shift
// that drops a 1 bit.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  // The table is built at compile time, so CrcStep's lookups need no start-up initialisation.
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t v = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : v >> 1;
    table[i] = v;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

inline uint16_t CrcStep(uint16_t crc, uint8_t b) {
  // Each step consumes one byte: the low byte of crc XOR b picks the entry, and the old high byte
  // shifts down into the low byte.
  return static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::array<uint8_t, kWindowTokenSize> WindowToken(int32_t ackWindow) {
  // Only the low byte of the window is sent, so a window of 300 (0x12C) goes out as 0x2C.
  return {'Q', 'N', 'T', static_cast<uint8_t>(ackWindow & 0xFF)};
}

uint16_t Crc16(const uint8_t* bytes, int count) {
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) crc = CrcStep(crc, bytes[i]);
  return crc;
}

uint16_t Crc16Doubled(const uint8_t* bytes, int count) {
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) {
    crc = CrcStep(crc, bytes[i]);
    // Feeding a second 0x10 after each 0x10 gives the same CRC as running Crc16 over the
    // AppendDoubled image, without building that image.
    if (bytes[i] == kDle) crc = CrcStep(crc, kDle);
  }
  return crc;
}

int CountDle(const uint8_t* bytes, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(std::count(bytes, bytes + count, kDle));
}

void AppendDoubled(QByteArray& out, const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    out.append(static_cast<char>(bytes[i]));
    if (bytes[i] == kDle) out.append(static_cast<char>(kDle));
  }
}

AnsiString ByteToHex(uint8_t b) {
  return {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
}

AnsiString ByteToHexShort(uint8_t b) {
  // For example, 0x0A gives "A" and 0x1A gives "1A".
  if (b < 16) return AnsiString(1, kHexDigits[b]);
  return ByteToHex(b);
}

QByteArray BuildLinkFrame(uint8_t address, uint8_t command, const uint8_t* data, int count,
                          bool withCrc, bool stuffed) {
  // A negative count is treated as no data, so the length is at least 1.
  count = std::max(count, 0);
  // The length counts the command, the data and the CRC, but not the address, flags or lenLow
  // bytes: 5 data bytes with a CRC give 8.
  const int length = count + 1 + (withCrc ? 2 : 0);
  // For a length of 300 (0x12C), the flags carry 0x01 and lenLow carries 0x2C.
  uint8_t flags = static_cast<uint8_t>((length >> 8) & kFrameLengthHighMask);
  if (withCrc) flags |= FrameHasCrc;
  if (stuffed) flags |= FrameStuffed;
  const uint8_t lenLow = stuffed ? 0 : static_cast<uint8_t>(length & 0xFF);

  QByteArray body;
  body.reserve(4 + count);
  for (uint8_t b : {address, flags, lenLow, command}) body.append(static_cast<char>(b));
  if (count > 0) body.append(reinterpret_cast<const char*>(data), count);
  const auto* bodyBytes = reinterpret_cast<const uint8_t*>(body.constData());
  const int bodySize = static_cast<int>(body.size());

  QByteArray frame;
  // The reservation covers the worst case, in which every body byte is doubled, plus DLE STX, the
  // CRC and DLE ETX.
  frame.reserve(2 * bodySize + 10);
  frame.append(static_cast<char>(kDle)).append(static_cast<char>(kStx));
  if (!stuffed) {
    frame.append(body);
    if (withCrc) {
      // The plain CRC covers the address through the data, and its low byte goes first.
      const uint16_t crc = Crc16(bodyBytes, bodySize);
      frame.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    }
  } else {
    AppendDoubled(frame, bodyBytes, bodySize);
    if (withCrc) {
      const uint16_t crc = Crc16Doubled(bodyBytes, bodySize);
      const uint8_t crcBytes[2] = {static_cast<uint8_t>(crc & 0xFF),
                                   static_cast<uint8_t>(crc >> 8)};
      // The CRC bytes are doubled too, so a CRC byte of 0x10 cannot be read as the start of a DLE
      // control pair.
      AppendDoubled(frame, crcBytes, 2);
    }
  }
  frame.append(static_cast<char>(kDle)).append(static_cast<char>(kEtx));
  return frame;
}

AnsiString HexText(const QByteArray& bytes) {
  AnsiString text = " ";
  text.reserve(1 + 3 * static_cast<size_t>(bytes.size()));
  for (char c : bytes) text += ByteToHex(static_cast<uint8_t>(c)) + " ";
  return text;
}

AnsiString HexTextShort(const QByteArray& bytes) {
  const int n = static_cast<int>(bytes.size());
  // A 24-byte frame prints bytes 0-20, "~" and bytes 22-23, so only byte 21 is left out.
  if (n <= 23) return HexText(bytes);
  AnsiString text = " ";
  for (int i = 0; i < 21; ++i) text += ByteToHex(static_cast<uint8_t>(bytes[i])) + " ";
  text += "~ ";
  for (int i = n - 2; i < n; ++i) text += ByteToHex(static_cast<uint8_t>(bytes[i])) + " ";
  return text;
}

AnsiString ReceivedFrameDump(const AnsiString& sent, const _STRxFrame& rx, int receivedData,
                             int maskedData) {
  // Indexes below maskedData print "**", so those data bytes never reach the log text.
  auto data = [&](int i) { return i < maskedData ? AnsiString("**") : ByteToHex(rx.FrameData[i]); };
  // The line break is the log writer's frame-dump break (kLogDumpBreak), the only one it keeps.
  AnsiString text = sent + "\r\n" + AnsiString(16, ' ') + "\t Receive : 10 02 ";
  for (uint8_t b : {rx.FrameAddr, rx.FrameFlags, rx.FrameLenLow, rx.FrameCmd})
    text += ByteToHex(b) + " ";

  const bool hasCrc = rx.FrameFlags & FrameHasCrc;
  // Subtracting the command byte and the two CRC bytes gives the data count: a length of 8 with a
  // CRC gives 5.
  int shown = FrameLengthOf(rx.FrameFlags, rx.FrameLenLow) - 1 - (hasCrc ? 2 : 0);
  // Clamping to the bytes actually received and to the size of FrameData keeps every data(i)
  // within both.
  shown = std::min({shown, receivedData, kFrameDataSize});
  // A count of 25 prints bytes 0-20, "~" and bytes 23-24, leaving out bytes 21-22.
  if (shown < 25) {
    for (int i = 0; i < shown; ++i) text += data(i) + " ";
  } else {
    for (int i = 0; i < 21; ++i) text += data(i) + " ";
    text += "~ ";
    text += data(shown - 2) + " ";
    text += data(shown - 1) + " ";
    if (hasCrc) text += ByteToHex(rx.FrameCrc[0]) + " " + ByteToHex(rx.FrameCrc[1]) + " ";
  }
  return text + "10 03 ";
}

WideNameField MakeWideNameField(const QString& name) {
  WideNameField field{};
  int p = 0;
  for (QChar unit : name) {
    // p grows by 2 and 70 is even, so while p < 70, p + 1 is also in range.
    if (p >= kWideNameFieldSize) break;
    const AnsiString converted = QStringToCp949(QString(unit));
    // A unit the conversion drops becomes '?', which is below 0x80, so it is sent as a single byte
    // followed by a zero.
    const uint8_t first = converted.empty() ? '?' : static_cast<uint8_t>(converted[0]);
    // A first byte of 0x80 or more marks a double-byte code page character, so the UTF-16 unit
    // itself is stored.
    if (first >= 0x80) {
      field[p] = static_cast<uint8_t>(unit.unicode() & 0xFF);
      field[p + 1] = static_cast<uint8_t>(unit.unicode() >> 8);
    } else {
      field[p] = first;
      field[p + 1] = 0;
    }
    p += 2;
  }
  return field;
}

AnsiString WideNameToCp949(const uint8_t* field, int length, bool* exact) {
  QString text;
  // With an odd length, the last byte is ignored because i + 1 must still fit.
  for (int i = 0; i + 1 < length; i += 2) {
    const char16_t unit = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
    if (unit != 0) text.append(QChar(unit));
  }
  AnsiString bytes;
  bool whole = QStringToCp949Exact(text, bytes);
  if (bytes.size() > static_cast<size_t>(kWideNameFieldSize)) {
    bytes.resize(kWideNameFieldSize);
    whole = false;
  }
  if (exact) *exact = whole;
  return bytes;
}

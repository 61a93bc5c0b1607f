/*
 * These tests cover the host-link framing helpers: CRC-16 over plain bytes and over their
 * 0x10-doubled image, building wire frames, doubling 0x10 bytes into the form's buffer, hex text
 * for the log, dumps of received frame records, and the 70-byte wide-name field in both
 * directions. Frames open with 10 02 and close with 10 03. Between them come the address, a flags
 * byte, the low length byte, the command, the data and an optional CRC. In the flags, 0x40 marks a
 * CRC, 0x80 marks stuffing and the low bits carry the high bits of the length. Tests that need
 * StuffBuffer or NameBuffer build a form in a temporary app folder.
 */
#include "hostlink/frame_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "hex_bytes.h"
#include "temp_app_dir.h"

namespace {

TEST(Crc16, MatchesTheArcCheckValueAndIsZeroOverNothing) {
  const char* digits = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0xBB3D);
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  // A negative length counts as nothing, the same as a null pointer with length 0.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits), -3), 0);
}

TEST(Crc16, DoubledEqualsCrcOfTheDoubledImage) {
  const QByteArray plain = Hex("10 41 10 10 03");
  // The five plain bytes hold three 0x10s, so the doubled image is eight bytes long.
  EXPECT_EQ(Crc16Doubled(U8(plain), 5), Crc16(U8(Hex("10 10 41 10 10 10 10 03")), 8));
}

struct FrameCase {
  const char* what;
  uint8_t address, command;
  const char* data;
  bool crc, stuffed;
  const char* wire;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.what << " [" << c.data << "]";
}

// "generic reply with crc" -> "GenericReplyWithCrc".
std::string RowName(const char* what) {
  // upper starts true, so a leading lower-case letter is upper-cased too, while later letters keep
  // their case.
  std::string name;
  bool upper = true;
  for (const char* p = what; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    upper = false;
  }
  return name;
}

class BuildLinkFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BuildLinkFrameTest, BuildsTheWireBytes) {
  const FrameCase& c = GetParam();
  const QByteArray data = Hex(c.data);
  // Both sides go through ToHex, so a mismatch prints as readable hex.
  EXPECT_EQ(ToHex(BuildLinkFrame(c.address, c.command, U8(data), static_cast<int>(data.size()),
                                 c.crc, c.stuffed)),
            ToHex(Hex(c.wire)))
      << c.what;
}

// In plain frames the length byte counts the command plus the data, plus two with a CRC (02
// becomes 04), and 0x10 bytes go out once. The stuffed rows carry 00 as the length and double
// every 0x10, including the address and the CRC bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, BuildLinkFrameTest,
    ::testing::Values(
        FrameCase{"generic reply with crc", 0x01, 0x41, "03", true, false,
                  "10 02 01 40 04 41 03 19 90 10 03"},
        FrameCase{"generic reply plain", 0x01, 0x41, "03", false, false,
                  "10 02 01 00 02 41 03 10 03"},
        FrameCase{"plain sends a 10 once", 0x10, 0x61, "10 05", false, false,
                  "10 02 10 00 03 61 10 05 10 03"},
        FrameCase{"stuffed reply", 0x07, 0x47, "03", false, true, "10 02 07 80 00 47 03 10 03"},
        FrameCase{"stuffed doubles the address", 0x10, 0x47, "03", false, true,
                  "10 02 10 10 80 00 47 03 10 03"},
        FrameCase{"stuffed crc bytes both 10", 0x00, 0x47, "80 31", true, true,
                  "10 02 00 C0 00 47 80 31 10 10 10 10 10 03"},
        FrameCase{"no data", 0x02, 0x6F, "", false, false, "10 02 02 00 01 6F 10 03"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return RowName(info.param.what); });

// The CRC covers the address, the flags with 0x40 already set, the length, the command and the
// data, but not 10 02. It is stored low byte first just before 10 03, giving 2 + 4 + 1 + 2 + 2 =
// 11 bytes.
TEST(BuildLinkFrame, CrcCoversTheFlagsWithTheCrcBitSet) {
  const uint8_t status = 0x03;
  const QByteArray frame = BuildLinkFrame(0x01, 0x61, &status, 1, true, false);
  ASSERT_EQ(frame.size(), 11);
  const uint16_t crc = Crc16(U8(Hex("01 40 04 61 03")), 5);
  EXPECT_EQ(static_cast<uint8_t>(frame[7]), crc & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(frame[8]), crc >> 8);
}

// 1030 data bytes plus the command make 1031 = 0x407, so the flags carry 0x04 and the length byte
// 0x07. With a CRC the count is 1033 = 0x409 and the flags become 0x44.
TEST(BuildLinkFrame, LengthHighBitsGoIntoTheFlags) {
  std::vector<uint8_t> block(1030, 0x55);
  const QByteArray plain = BuildLinkFrame(1, 0x63, block.data(), 1030, false, false);
  EXPECT_EQ(static_cast<uint8_t>(plain[3]), 0x04);
  EXPECT_EQ(static_cast<uint8_t>(plain[4]), 0x07);
  const QByteArray crc = BuildLinkFrame(1, 0x63, block.data(), 1030, true, false);
  EXPECT_EQ(static_cast<uint8_t>(crc[3]), 0x44);
  EXPECT_EQ(static_cast<uint8_t>(crc[4]), 0x09);
  // The extra 10 bytes are 2 opening, 4 header, 2 CRC and 2 closing.
  EXPECT_EQ(crc.size(), 1030 + 10);
}

TEST(Dle, StuffAndCount) {
  TempAppDir dir;
  auto form = dir.makeForm();
  const QByteArray in = Hex("10 41 10");
  EXPECT_EQ(CountDle(U8(in), 3), 2);
  EXPECT_EQ(CountDle(U8(in), 0), 0);
  // The buffer is pre-filled with 0xEE so the zero written after the five doubled bytes is
  // visible.
  form->StuffBuffer.fill(0xEE);
  const uint8_t* out = form->StuffDle(U8(in), 3);
  EXPECT_EQ(out, form->StuffBuffer.data());
  EXPECT_EQ(ToHex(QByteArray(reinterpret_cast<const char*>(out), 6)), "10 10 41 10 10 00");
  EXPECT_EQ(form->StuffBuffer.back(), 0);
}

TEST(HexText, ByteForms) {
  const std::pair<uint8_t, const char*> full[] = {
      {0x05, "05"}, {0x0A, "0A"}, {0xFF, "FF"}, {0, "00"}};
  // ByteToHex always gives two upper-case digits, while ByteToHexShort below drops a leading zero
  // but keeps a lone "0".
  for (auto [b, text] : full) EXPECT_EQ(ByteToHex(b), text);
  const std::pair<uint8_t, const char*> shortForms[] = {
      {0x05, "5"}, {0x00, "0"}, {0x0F, "F"}, {0xA0, "A0"}, {0x1A, "1A"}};
  for (auto [b, text] : shortForms) EXPECT_EQ(ByteToHexShort(b), text);
}

TEST(HexText, SentFrameTextForms) {
  const AnsiString full = HexText(Hex("10 02 01 00 02 61 03 10 03"));
  EXPECT_EQ(full, " 10 02 01 00 02 61 03 10 03 ");
  // Every byte gets a leading space and one space closes the text: 9 * 3 + 1 = 28.
  EXPECT_EQ(full.size(), 28u);
  QByteArray longFrame = Hex("10 02 01 00 1F 63");
  for (int i = 0; i < 30; ++i) longFrame.append(static_cast<char>(i));
  longFrame.append(Hex("10 03"));
  // The 38-byte frame keeps its first 21 bytes and its last 2 around "~", while a short frame
  // prints the same as HexText.
  EXPECT_EQ(HexTextShort(longFrame),
            " 10 02 01 00 1F 63 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E ~ 10 03 ");
  EXPECT_EQ(HexTextShort(Hex("10 02 01 00 02 61 03 10 03")), full);
  EXPECT_EQ(HexText(QByteArray("QNT\x04", 4)), " 51 4E 54 04 ");
}

// A received frame record with `count` data bytes 0, 1, 2, ...
_STRxFrame Received(int count, bool crc) {
  _STRxFrame rx{};
  // The length counts the command and the data plus two for a CRC, with its high bits going into
  // the flags. The CRC bytes AB CD are fixed, so the dump shows where they land.
  const int length = count + 1 + (crc ? 2 : 0);
  rx.FrameAddr = 0x01;
  rx.FrameFlags = static_cast<uint8_t>((length >> 8) | (crc ? FrameHasCrc : 0));
  rx.FrameLenLow = static_cast<uint8_t>(length & 0xFF);
  rx.FrameCmd = 0x52;
  for (int i = 0; i < count; ++i) rx.FrameData[i] = static_cast<uint8_t>(i);
  rx.DataCount = count;
  rx.FrameCrc[0] = 0xAB;
  rx.FrameCrc[1] = 0xCD;
  return rx;
}

TEST(ReceivedFrameDump, Forms) {
  const AnsiString head = "\r\n                \t Receive : 10 02 ";
  struct Case {
    int count;
    bool crc;
    const char* tail;
  } cases[] = {
      {30, false,
       "01 00 1F 52 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 1C 1D 10 03 "},
      {30, true,
       "01 40 21 52 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 1C 1D AB CD "
       "10 03 "},
      {24, true,
       "01 40 1B 52 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 10 "
       "03 "},
      {0, false, "01 00 01 52 10 03 "},
  };
  // 30 data bytes are cut to the first 21 and the last 2 around "~" and 24 are printed whole. The
  // CRC, when flagged, follows the data, and the given prefix comes before the fixed head.
  for (const Case& c : cases) {
    const _STRxFrame rx = Received(c.count, c.crc);
    EXPECT_EQ(ReceivedFrameDump(" X ", rx, c.count), " X " + head + c.tail) << c.count << c.crc;
  }
}

TEST(ReceivedFrameDump, NeverShowsMoreThanWasReceived) {
  _STRxFrame rx = Received(3, false);
  rx.FrameFlags = 0x9F;  // a stuffed header stating 8,191 bytes
  rx.FrameLenLow = 0xFF;
  // Only the three received data bytes 00 01 02 are printed.
  EXPECT_EQ(ReceivedFrameDump("", rx, 3),
            "\r\n                \t Receive : 10 02 01 9F FF 52 00 01 02 10 03 ");
}

TEST(WideName, FieldCases) {
  // An empty name leaves all 70 bytes zero.
  const WideNameField empty = MakeWideNameField("");
  EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t b) { return b == 0; }));

  const WideNameField forty = MakeWideNameField(QString(40, 'a'));
  const WideNameField thirtyFive = MakeWideNameField(QString(35, 'a'));
  // Names are cut at 35 characters, each written as a UTF-16LE unit (low byte first), so 40 a's
  // give the same field as 35.
  EXPECT_EQ(forty, thirtyFive);
  for (int i = 0; i < 70; i += 2) {
    EXPECT_EQ(thirtyFive[i], 'a');
    EXPECT_EQ(thirtyFive[i + 1], 0);
  }

  // A Hangul syllable is two bytes in code page 949: it goes as UTF-16LE.
  const WideNameField korean = MakeWideNameField(QString::fromUtf8("가a.bmp"));
  // U+AC00 goes low byte first as 00 AC. The six units fill bytes 0 to 11, and the field is zero
  // from byte 12 on.
  EXPECT_EQ(korean[0], 0x00);
  EXPECT_EQ(korean[1], 0xAC);
  EXPECT_EQ(korean[2], 'a');
  EXPECT_EQ(korean[10], 'p');
  EXPECT_EQ(korean[12], 0);
}

TEST(WideName, StoreDropsZeroUnitsAndConvertsToCodePage949) {
  TempAppDir dir;
  auto form = dir.makeForm();
  uint8_t field[70] = {};
  const char16_t units[] = {u'a', 0, u'가', u'.', u'd'};
  for (int i = 0; i < 5; ++i) {
    field[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    field[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  form->NameBuffer.fill(0xEE);
  // The field is read as UTF-16LE units and a zero unit is skipped rather than ending the name, so
  // 'a', 0, '가' gives "a가". The result is converted to code page 949 and ends with a zero.
  form->StoreWideName(field, 70);
  const AnsiString expected = "a" + QStringToCp949(QString::fromUtf8("가")) + ".d";
  EXPECT_EQ(AnsiString(reinterpret_cast<const char*>(form->NameBuffer.data())), expected);
  EXPECT_EQ(form->NameBuffer[expected.size()], 0);
  EXPECT_EQ(form->NameBuffer.back(), 0);

  // Round trip of a full-length field of double-byte characters: all 70 bytes used.
  const QString hangul = QString(35, QChar(0xAC00));
  const WideNameField full = MakeWideNameField(hangul);
  form->StoreWideName(full.data(), 70);
  // Each syllable takes two bytes in code page 949, so 35 of them fill all 70 bytes with no
  // truncation.
  EXPECT_EQ(std::memcmp(form->NameBuffer.data(), QStringToCp949(hangul).data(), 70), 0);
}

}  // namespace

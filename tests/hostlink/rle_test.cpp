/*
 * Checks RleDecode and the form's RleDecodeBlock against hand-made inputs in which 0xB4 is the
 * escape. A doubled escape gives one literal 0xB4. Escape, value, count gives count copies of
 * value. An escape cut off at the end of the input gives nothing. Results are compared as hex text
 * so a failure shows the bytes.
 */
#include "hostlink/rle.h"

#include <gtest/gtest.h>

#include <QTextEdit>

#include "hex_bytes.h"
#include "temp_app_dir.h"

namespace {

TEST(RleDecode, Cases) {
  struct Case {
    const char* in;
    QByteArray out;
  } cases[] = {
      {"", {}},
      {"41 42 43", Hex("41 42 43")},
      {"B4 B4", Hex("B4")},
      {"B4 B4 B4 B4", Hex("B4 B4")},
      {"B4 41 03", Hex("41 41 41")},
      {"B4 41 00", {}},
      {"B4 00 FF", QByteArray(255, '\0')},
      {"41 B4", Hex("41")},
      {"41 B4 42", Hex("41")},
      {"01 B4 02 02 03", Hex("01 02 02 03")},
  };
  for (const Case& c : cases) {
    const QByteArray in = Hex(c.in);
    uint8_t out[2048] = {};
    const int n = RleDecode(U8(in), static_cast<int>(in.size()), out, 2048);
    EXPECT_EQ(ToHex(QByteArray(reinterpret_cast<char*>(out), n)), ToHex(c.out)) << c.in;
  }
}

TEST(RleDecode, LongLiteralRunsKeepTheirOrder) {
  QByteArray in;
  for (int i = 0; i < 300; ++i) in.append(static_cast<char>(i % 180));  // never the escape
  uint8_t out[2048] = {};
  ASSERT_EQ(RleDecode(U8(in), 300, out, 2048), 300);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 300), in);
}

TEST(RleDecode, ABlockTooBigForItsDestinationIsRefusedWhole) {
  TempAppDir dir;
  auto form = dir.makeForm();
  QByteArray in;
  for (int i = 0; i < 9; ++i) in.append(Hex("B4 41 FF"));  // 2,295 bytes
  uint8_t out[2048 + 16];
  // 0xEE marks every byte the decoder must leave alone, including the 16 past the capacity it is
  // given.
  std::fill(std::begin(out), std::end(out), 0xEE);
  // Nine runs of 255 overflow the 2048 given, so the block is refused before any byte is written,
  // and the log gets a [FAIL] line.
  EXPECT_EQ(form->RleDecodeBlock(U8(in), static_cast<int>(in.size()), out, 2048), -1);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("[FAIL]"));

  // Exactly the capacity fits.
  const QByteArray fits = Hex("B4 41 FF B4 42 01");
  // 255 copies of 0x41 plus one 0x42 make exactly 256, so out[255] is the last byte written and
  // out[256] keeps its 0xEE.
  EXPECT_EQ(RleDecode(U8(fits), 6, out, 256), 256);
  EXPECT_EQ(out[255], 0x42);
  EXPECT_EQ(out[256], 0xEE);
}

// Found by the fuzz target: runs of 0 into an empty destination (null, capacity 0) decode to
// nothing without touching it; anything more is refused.
TEST(RleDecode, RunsOfNothingNeedNoDestination) {
  const QByteArray zero = Hex("00 00 B4 00 00");
  // Starting at offset 2 leaves B4 00 00, a run of count 0, which writes nothing; the whole input
  // has two literal zeros that need room a null destination of capacity 0 lacks.
  EXPECT_EQ(RleDecode(U8(zero) + 2, 3, nullptr, 0), 0);
  EXPECT_EQ(RleDecode(U8(zero), 5, nullptr, 0), -1);
}

}  // namespace

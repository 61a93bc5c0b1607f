#pragma once
// Window-free pieces of the clock, information and version replies: the model texts, the
// colour word, version numbers read as hexadecimal, and the clock's BCD bytes.
#include <QByteArray>
#include <QDateTime>
#include <array>
#include <cstdint>

#include "platform/cp949.h"

// The first data byte that selects the extended form of 0x67, 0x6B and 0x6F; the classic
// version reply starts with kInfoClassic.
inline constexpr uint8_t kInfoExtended = 0xF1;
inline constexpr uint8_t kInfoClassic = 0xF0;

// Reply sizes in data bytes.
inline constexpr int kSystemInfoExtendedSize = 6;
inline constexpr int kSystemInfoClassicSize = 72;
inline constexpr int kVersionExtendedSize = 61;
inline constexpr int kVersionClassicSize = 115;

// The colour word of a colour type, blank-padded as the host expects it: 2 "3COLOR" (17
// characters), 3 "8COLOR" (15), 8 "256COLOR" (17), any other "FULLCOLOR" (17).
AnsiString ColourWord(int32_t programType);

// A module count in decimal, at least two digits ("05", "120").
AnsiString ModuleCountText(int32_t count);

// The version parts the texts use: V is the second part followed by the third ("0" and "5"
// give "05"); M the first part read as a decimal number, "%02d" (1 when it is none).
AnsiString VersionV(const AnsiString& second, const AnsiString& third);
AnsiString VersionM(const AnsiString& first);

// "[ZEBL780]-RRxCC-001 SD V06.V \r2014-01-29 ZUDIDARA_" + colour word.
AnsiString InformationText(int32_t rows, int32_t columns, const AnsiString& v, int32_t programType);
// "[ZEBL780]_RRxCC_001 SD VM.V \r2014-11-19 ZUDIDARA_" + colour word.
AnsiString ExtendedVersionText(int32_t rows, int32_t columns, const AnsiString& m,
                               const AnsiString& v, int32_t programType);
// "[ZEBL780]-RRCC-001 SD V06.V \r2014-01-29 ZUDIDARA_" + colour word (no "x").
AnsiString ClassicVersionText(int32_t rows, int32_t columns, const AnsiString& v,
                              int32_t programType);

// A text read as a hexadecimal number, its low byte; 0 when it is empty or not hexadecimal
// ("12" gives 0x12, "05" gives 0x05).
uint8_t HexTextLowByte(const AnsiString& text);

// `lead` then `text` cut or zero-padded so the whole is `size` bytes.
QByteArray FixedReply(uint8_t lead, const AnsiString& text, int size);

// The clock reply: year within the century, month, day (BCD), weekday 1 Monday to 7 Sunday,
// hour, minute, second (BCD).
std::array<uint8_t, 7> ClockReplyBytes(const QDateTime& now);

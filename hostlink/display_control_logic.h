#pragma once
// Window-free pieces of the display control commands: the fill colours and their board
// codes, packed-BCD times, the light-sensor scale, the D-day date check and the stop
// command's guard word.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/cp949.h"

struct FillColour {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const FillColour&) const = default;
};

// The colour of a fill-screen request from its data bytes d0 to d3:
//   d0 2: d1 0x55 red, 0xAA green, 0xFF yellow, 0x00 black, anything else (1, 1, 1);
//   d0 8: d1 = d2 = d3 = 1 gives (1, 1, 1); otherwise d1 is a 3-3-2 colour byte whose
//         channels are lifted to the top of their steps (0x00 gives (31, 31, 63));
//   any other d0: d1, d2, d3 are red, green and blue as they stand.
FillColour FillScreenColour(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3);

// The board's colour code: 1 red, 2 green, 3 blue, 4 white, 5 black (each exact), else 0.
uint8_t BoardColourCode(const FillColour& colour);

// A packed-BCD byte as its decimal value (0x18 is 18); nullopt when either digit is above 9.
std::optional<int> DecodeBcd(uint8_t byte);

struct OnOffTimes {
  int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
};
// The daily on and off times of the on/off-time command (d1 to d4, packed BCD); nullopt when
// a byte is not BCD, an hour is above 23 or a minute above 59.
std::optional<OnOffTimes> DecodeOnOffTimes(uint8_t startHour, uint8_t startMinute, uint8_t endHour,
                                           uint8_t endMinute);

// The light-sensor reading 0 to 255 as a percentage 0 to 100, truncated (128 gives 50).
uint8_t ScaleCdsReading(uint8_t reading);

// Whether month and day name a day of that year's calendar (month 1 to 12, day within it).
bool IsValidDDay(int year, int month, int day);

// The stop command's guard word as the setting holds it: eight hex digits, the first pair is
// the first data byte.  The default applies where the setting is anything else.
inline constexpr const char* kDefaultStopGuardWord = "5A45424C";
using GuardWord = std::array<uint8_t, 4>;
std::optional<GuardWord> ParseGuardWord(const AnsiString& text);

// A log text that claims success (" [OK]" at its end, or nothing) turned into its failure
// form: the claim dropped, " [FAIL]" appended.
AnsiString FailureLogText(const AnsiString& okText);

#pragma once
// Window-free pieces of the screen geometry and brightness commands.
#include <array>
#include <cstdint>
#include <optional>

// The largest module count a side the display takes: 3,840 pixels, far beyond any panel, and
// small enough that every image and module buffer of that size stays within 32-bit sizes.
inline constexpr int kMaxModulesPerSide = 240;

// Whether a screen of `rows` x `columns` modules may be set up (1 to `limit` each).
bool IsScreenSizeAccepted(int rows, int columns, int limit = kMaxModulesPerSide);

// The four period start hours of the brightness command (d4 to d7, packed BCD); nullopt when a
// byte is not BCD or an hour is above 23.
std::optional<std::array<int, 4>> DecodeBrightnessHours(const std::array<uint8_t, 4>& bcd);

// The automatic brightness frame: sensor minimum and maximum in percent scaled to 0 to 255,
// brightness low and high in percent scaled to 0 to 63; integer arithmetic, truncated, only
// the low byte kept (a percent above 100 is not clamped).
std::array<uint8_t, 4> AutoBrightnessBytes(uint8_t sensorMin, uint8_t sensorMax, uint8_t brightLow,
                                           uint8_t brightHigh);

// A brightness percent on the board's 0 to 63 scale, truncated (80 gives 50).
uint8_t BoardBrightnessOf(uint8_t percent);

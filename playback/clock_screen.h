#pragma once
// A clock screen: up to four lines of clock fields over an optional background and an
// optional analog clock whose hands are frames of an animation file.  The renderer keeps the
// screen's settings in a ClockScreenState while the item is shown; the drawing of the lines
// and the choice of the hand frames need no window.
//
// Analog clock file: a 16-byte header (uint16 Frames at 2, Width at 4, Height at 6, uint8
// ColorMode at 8, Fps at 9), then the frames of module pixel data.  Hands are drawn only from
// 180 frames of 32 x 32, 48 x 48 or 64 x 64 pixels: 0-59 the hour hand (a step every 12
// minutes), 60-119 the minute hand, 120-179 the second hand; unlit pixels are black, so
// the frames are OR-ed over the page.
#include <QByteArray>
#include <QImage>
#include <QTime>
#include <array>
#include <cstdint>

#include "playback/clock_fields.h"

// The settings of the clock screen shown.  Positions in units of 4 pixels.
struct ClockScreenState {
  std::array<int32_t, 4> ClockPenX{};  // per line: x of the next field, pixels
  int32_t AnalogOn = 0;
  int32_t AnalogX = 0, AnalogY = 0;
  int32_t ClockCode[4][6] = {};   // ClockField values
  int32_t ClockGap[4][6] = {};    // gap before the field, in gap units
  int32_t ClockColor[4][6] = {};  // colour index (low byte)
  std::array<int32_t, 4> ClockX{}, ClockY{};
  std::array<int32_t, 4> ClockFont{};  // size index of the line's fields; 0 draws nothing
  std::array<uint8_t, 4> ClockLineOn{};
};

// Screen 2 for FileType 21, 3 for 22, else 1.
int32_t ClockScreenNumber(uint8_t fileType);
class TFormMain;

// The settings of screen 1..3 (section TimeSet of the main window's settings).
ClockScreenState ClockScreenOf(const TFormMain& main, int32_t screen);

// Draws every line that is on: per line from ClockX x 4, each field after a gap of
// ClockGap x max(8, (4 x font + 12) / 2) pixels, until the first field code of 0 or less.
// Colour indexes take the palette of `programType`.
void DrawClockLines(ClockScreenState& state, const ClockFieldContext& context, QImage& image,
                    int32_t programType);

// The header of an analog clock file (its first kAnalogHeaderBytes bytes, the frames after
// it); valid = false when the file is shorter than it.
constexpr int kAnalogHeaderBytes = 16;
struct AnalogClockHeader {
  bool valid = false;
  int32_t Frames = 0, Width = 0, Height = 0, ColorMode = 0, Fps = 0;
};
AnalogClockHeader ReadAnalogClockHeader(const QByteArray& file);
// Whether the hands can be drawn from the file: 180 square frames of 32, 48 or 64 pixels.
bool AnalogHandsDrawable(const AnalogClockHeader& header);
// Bytes of one frame in its colour mode.
int32_t AnalogFrameBytes(const AnalogClockHeader& header);

// The frames of the hands at `time`: hour (12-hour clock, 12 as 0) x 5 + minute / 12,
// 60 + minute, 120 + second.
struct AnalogHandFrames {
  int32_t hour = 0, minute = 0, second = 0;
};
AnalogHandFrames HandFramesAt(const QTime& time);

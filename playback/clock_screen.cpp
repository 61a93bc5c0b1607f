/*
 * Selects and holds the settings of a clock screen, draws its lines of fields, and reads the
 * analog clock file's header to choose the hand frames. ClockScreenOf copies one TimeSet screen
 * into a ClockScreenState. DrawClockLines then moves each line's pen across that state, using the
 * width DrawClockField returns. ReadAnalogClockHeader's result feeds AnalogHandsDrawable and
 * AnalogFrameBytes, and HandFramesAt gives which frames to draw.
 */
#include "playback/clock_screen.h"

#include <algorithm>

#include "core/form_main.h"
#include "playback/pixel_formats.h"

// Any other file type, including 20, 23 and 24, gets screen 1.
int32_t ClockScreenNumber(uint8_t fileType) {
  return fileType == 21 ? 2 : fileType == 22 ? 3 : 1;
}

ClockScreenState ClockScreenOf(const TFormMain& main, int32_t screen) {
  const _STSetup::_STTimeSet& t = main.Setup.TimeSet;
  struct Screen {
    const uint8_t* line;
    const int32_t *font, *x, *y;
    const int32_t (*code)[6];
    const int32_t (*colour)[6];
    const int32_t (*count)[6];
    int32_t analog, analogX, analogY;
  };
  const Screen screens[3] = {
      {t.Line1, t.Font1, t.XPos1, t.YPos1, t.Code1, t.Color1, t.Count1, t.Analog1, t.AnalogXPos1,
       t.AnalogYPos1},
      {t.Line2, t.Font2, t.XPos2, t.YPos2, t.Code2, t.Color2, t.Count2, t.Analog2, t.AnalogXPos2,
       t.AnalogYPos2},
      {t.Line3, t.Font3, t.XPos3, t.YPos3, t.Code3, t.Color3, t.Count3, t.Analog3, t.AnalogXPos3,
       t.AnalogYPos3},
  };
  // Out-of-range numbers are clamped: 0 or below reads screen 1, and 4 or above reads screen 3.
  const Screen& s = screens[std::clamp(screen, 1, 3) - 1];
  ClockScreenState state;
  for (size_t i = 0; i < 4; ++i) {
    state.ClockX[i] = s.x[i];
    state.ClockY[i] = s.y[i];
    state.ClockFont[i] = s.font[i];
    state.ClockLineOn[i] = s.line[i];
    for (size_t k = 0; k < 6; ++k) {
      state.ClockCode[i][k] = s.code[i][k];
      state.ClockGap[i][k] = s.count[i][k];
      state.ClockColor[i][k] = s.colour[i][k];
    }
  }
  state.AnalogOn = s.analog;
  state.AnalogX = s.analogX;
  state.AnalogY = s.analogY;
  return state;
}

void DrawClockLines(ClockScreenState& state, const ClockFieldContext& context, QImage& image,
                    int32_t programType) {
  for (size_t i = 0; i < 4; ++i) {
    // The pen is reset even for a line that is off, so ClockPenX then holds only the line's start
    // in pixels.
    state.ClockPenX[i] = state.ClockX[i] * 4;
    if (state.ClockLineOn[i] == 0) continue;
    const int32_t font = state.ClockFont[i];
    // The gap unit is the cell width of the next larger size index.
    const int32_t gap = std::max(8, (4 * font + 12) / 2);
    for (size_t k = 0; k < 6 && state.ClockCode[i][k] > 0; ++k) {
      state.ClockPenX[i] += state.ClockGap[i][k] * gap;
      // With font 0 the gaps still move the pen, but no field is drawn.
      if (font == 0) continue;
      const TColor colour =
          ColorIndexToTColor(static_cast<uint8_t>(state.ClockColor[i][k] & 0xFF), programType);
      // The returned width moves the pen past the field, so the next gap starts at its right edge.
      state.ClockPenX[i] += DrawClockField(context, image, colour, font, state.ClockCode[i][k],
                                           state.ClockPenX[i], state.ClockY[i] * 4);
    }
  }
}

AnalogClockHeader ReadAnalogClockHeader(const QByteArray& file) {
  AnalogClockHeader h;
  // A short file returns valid = false with every field left 0.
  if (file.size() < kAnalogHeaderBytes) return h;
  const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
  auto u16 = [b](int at) { return static_cast<int32_t>(b[at] | (b[at + 1] << 8)); };
  h.valid = true;
  h.Frames = u16(2);
  h.Width = u16(4);
  h.Height = u16(6);
  h.ColorMode = b[8];
  h.Fps = b[9];
  return h;
}

bool AnalogHandsDrawable(const AnalogClockHeader& h) {
  return h.valid && h.Frames == 180 && h.Width == h.Height &&
         (h.Width == 32 || h.Width == 48 || h.Width == 64);
}

int32_t AnalogFrameBytes(const AnalogClockHeader& h) {
  // Two-colour uses two bits per pixel, so 32 x 32 takes 256 bytes; 8-bit modes take 1024, and the
  // others take 3072.
  if (h.ColorMode == kColorModeTwoColour) return h.Width * h.Height / 4;
  if (IsEightBitMode(h.ColorMode)) return h.Width * h.Height;
  return h.Width * h.Height * 3;
}

AnalogHandFrames HandFramesAt(const QTime& time) {
  const int32_t hour = time.hour() % 12;  // the 12-hour clock with 12 as 0
  // Example: at 15:37:09 the hour is 3, giving frames 15 + 3 = 18, 60 + 37 = 97 and 129.
  return {hour * 5 + time.minute() / 12, 60 + time.minute(), 120 + time.second()};
}

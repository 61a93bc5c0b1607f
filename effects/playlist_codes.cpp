/*
 * Turns the one-byte codes of play lists into schedule values through two constant tables and
 * linear searches. SplitEffectCode scans kEffectCodeTable and writes the matching group and
 * direction bytes, or (255, 255) when no row matches. DurationCodeText and DurationCodeValue share
 * FindDuration over kDurationCodes and, when it finds nothing, fall back to the code itself, as
 * text or as a number. No state is kept between calls.
 */
#include "effects/playlist_codes.h"

#include <array>
#include <string>

namespace {

// One code and the two bytes it stands for, given as EffectType and DirType values; codes 16, 17,
// 58 to 111 and 120 have no row.
struct EffectRow {
  uint8_t code;
  uint8_t effectType;
  uint8_t dirType;
};

// Every listed code.  A few rows are irregular on purpose (10 and 11 alike, 23, 29, the
// order of the Test rows): hosts send these exact pairs.
constexpr EffectRow kEffectCodeTable[] = {
    {1, 0, 0},     {2, 0, 1},     {3, 0, 2},     {4, 0, 3},    {5, 0, 4},     // Stop
    {6, 2, 5},     {7, 2, 6},     {8, 2, 7},     {9, 2, 8},    {10, 2, 11},   // Shift
    {11, 2, 11},                                                              //
    {12, 3, 5},    {13, 3, 6},    {14, 3, 7},    {15, 3, 8},                  // Wipe
    {18, 4, 5},    {19, 4, 6},    {20, 4, 7},    {21, 4, 8},   {22, 4, 9},    // Blind
    {23, 4, 23},                                                              //
    {24, 5, 16},   {25, 5, 17},   {26, 5, 18},   {27, 5, 19},  {28, 5, 20},   // Curtain
    {29, 5, 29},                                                              //
    {30, 6, 5},    {31, 6, 6},    {32, 6, 7},    {33, 6, 8},   {34, 6, 9},    // ZoomOut
    {35, 7, 5},    {36, 7, 6},    {37, 7, 7},    {38, 7, 8},   {39, 7, 14},   // ZoomIn
    {40, 8, 22},   {41, 8, 23},   {42, 8, 24},   {43, 8, 25},                 // Rotate
    {44, 9, 26},   {45, 9, 27},   {46, 9, 28},   {47, 9, 29},  {48, 9, 30},   // BlinkBG
    {49, 10, 26},  {50, 10, 27},  {51, 10, 28},  {52, 10, 29}, {53, 10, 30},  // BlinkText
    {54, 11, 5},   {55, 11, 6},   {56, 11, 7},   {57, 11, 8},                 // Effect3D
    {112, 12, 6},  {113, 12, 7},  {114, 12, 9},  {115, 12, 5}, {116, 12, 8},  // Test
    {117, 12, 14}, {118, 12, 12}, {119, 12, 13},                              //
    {121, 1, 31},  {122, 1, 32},                                              // Random
};

struct DurationRow {
  int32_t code;
  const char* text;
  int32_t halfSeconds;
};

// halfSeconds is twice the seconds in the text: 243 is 600 s, so 1200. Codes 120 and 240 share
// text and value.
constexpr DurationRow kDurationCodes[] = {
    {120, "120(2Min)", 240},      {240, "120(2Min)", 240},      {241, "180(3Min)", 360},
    {242, "300(5Min)", 600},      {243, "600(10Min)", 1200},    {244, "1800(30Min)", 3600},
    {245, "3600(1Hour)", 7200},   {246, "10800(3Hour)", 21600}, {247, "18000(5Hour)", 36000},
    {248, "32400(9Hour)", 64800},
};

// Returns the first matching row, or nullptr so that the callers fall back to the code itself.
const DurationRow* FindDuration(int32_t code) {
  for (const DurationRow& row : kDurationCodes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

void SplitEffectCode(uint32_t code, uint8_t& effectType, uint8_t& dirType) {
  // Both outputs are set before the search, so an unmatched code, including any above 255 that no
  // one-byte row can equal, leaves (255, 255).
  effectType = 255;
  dirType = 255;
  for (const EffectRow& row : kEffectCodeTable) {
    if (row.code == code) {
      effectType = row.effectType;
      dirType = row.dirType;
      return;
    }
  }
}

AnsiString DurationCodeText(int32_t code) {
  if (const DurationRow* row = FindDuration(code)) return row->text;
  return std::to_string(code);
}

int32_t DurationCodeValue(int32_t code) {
  if (const DurationRow* row = FindDuration(code)) return row->halfSeconds;
  return code;
}

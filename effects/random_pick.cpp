/*
 * Builds a 120-entry table of pick codes to effect pairs once, at start-up, from a constant row
 * list. DecodeEffectPair reads that table after a bounds check and changes only the direction of
 * the two blue blinks on a three-colour screen.
 */
#include "effects/random_pick.h"

namespace {

constexpr std::array<_STEffectPair, 120> BuildRandomTable() {
  std::array<_STEffectPair, 120> t{};  // unlisted rows: (0, 0)
  struct Row {
    int code;
    uint8_t type;
    uint8_t dir;
  };
  constexpr Row rows[] = {
      {1, 0, 0},     {2, 0, 1},    {3, 0, 1},    {4, 0, 3},    {5, 0, 4},     {6, 2, 5},
      {7, 2, 6},     {8, 2, 7},    {9, 2, 8},    {10, 2, 5},   {11, 2, 10},   {12, 3, 5},
      {13, 3, 6},    {14, 3, 7},   {15, 3, 8},   {16, 3, 7},   {17, 3, 8},    {18, 4, 5},
      {19, 4, 6},    {20, 4, 7},   {21, 4, 8},   {22, 4, 7},   {23, 4, 8},    {24, 5, 16},
      {25, 5, 17},   {26, 5, 18},  {27, 5, 19},  {28, 5, 16},  {29, 5, 18},   {30, 6, 5},
      {31, 6, 6},    {32, 6, 7},   {33, 6, 8},   {34, 6, 9},   {35, 7, 5},    {36, 7, 6},
      {37, 7, 7},    {38, 7, 8},   {39, 7, 14},  {40, 8, 22},  {41, 8, 23},   {42, 8, 24},
      {43, 8, 25},   {44, 9, 26},  {45, 9, 27},  {46, 9, 28},  {47, 9, 29},   {48, 9, 30},
      {49, 10, 26},  {50, 10, 27}, {51, 10, 28}, {52, 10, 29}, {53, 10, 30},  {112, 12, 6},
      {113, 12, 7},  {114, 12, 9}, {115, 12, 5}, {116, 12, 8}, {117, 12, 14}, {118, 12, 12},
      {119, 12, 13},
  };
  // Rows land at their code's index, so every listed code must stay below 120, the table size.
  for (const Row& r : rows) t[static_cast<size_t>(r.code)] = _STEffectPair{r.type, r.dir};
  return t;
}

}  // namespace

const std::array<_STEffectPair, 120> RandomEffectTable = BuildRandomTable();

_STEffectPair DecodeEffectPair(int8_t code, int32_t programType) {
  // Rejects 0, the negative codes (bytes 128 to 255) and 120 to 127; e.g. byte 200 is -56 and
  // gives (0, 0).
  if (code <= 0 || code >= static_cast<int>(RandomEffectTable.size())) return _STEffectPair{0, 0};
  _STEffectPair pair = RandomEffectTable[static_cast<size_t>(code)];
  // A three-colour screen has no blue: the blue blinks become red ones.
  if ((code == 46 || code == 51) && programType == kThreeColourProgramType)
    pair.DirType = static_cast<uint8_t>(DirType::Red);
  return pair;
}

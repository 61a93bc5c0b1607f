#pragma once
// The two bytes of an effect pair: the effect group and its direction or variant.  The pair
// itself is `_STEffectPair` of the schedule row; these enumerations name its values.
#include <cstdint>

#include "core/schedule_item.h"

enum class EffectType : uint8_t {
  Stop = 0,
  Random = 1,
  Shift = 2,
  Wipe = 3,
  Blind = 4,
  Curtain = 5,
  ZoomOut = 6,
  ZoomIn = 7,
  Rotate = 8,
  BlinkBG = 9,
  BlinkText = 10,
  Effect3D = 11,
  Test = 12,
  ColumnBounce = 13,
  NoEffect = 255,
};

enum class DirType : uint8_t {
  NoDir = 0,
  BrightOn = 1,
  BrightOff = 2,
  HoriMirror = 3,
  VertMirror = 4,
  Left = 5,
  Right = 6,
  Up = 7,
  Down = 8,
  LeftUp = 9,
  UpDown = 10,
  LeftToAdd = 11,
  LeftDown = 12,
  RightUp = 13,
  RightDown = 14,
  Center = 15,
  HoriSide = 16,
  HoriCenter = 17,
  VertSide = 18,
  VertCenter = 19,
  HoriSideCenter = 20,
  VertSideCenter = 21,
  Counter = 22,
  Clockwise = 23,
  Counter2 = 24,
  Clockwise2 = 25,
  Red = 26,
  Green = 27,
  Blue = 28,
  White = 29,
  All = 30,
  Sequential = 31,
  RandomOrder = 32,
  None = 33,
  None2 = 34,
  ShiftLeft = 35,
  ShiftRight = 36,
  ShiftUp = 37,
  ShiftDown = 38,
};

// A pair's byte against a named value; an int (a signed group) must be compared as an int.
constexpr bool operator==(uint8_t value, EffectType type) {
  return value == static_cast<uint8_t>(type);
}
constexpr bool operator==(uint8_t value, DirType dir) {
  return value == static_cast<uint8_t>(dir);
}
bool operator==(int value, EffectType type) = delete;
bool operator==(int value, DirType dir) = delete;

constexpr _STEffectPair MakePair(EffectType type, DirType dir) {
  return _STEffectPair{static_cast<uint8_t>(type), static_cast<uint8_t>(dir)};
}
constexpr bool operator==(const _STEffectPair& a, const _STEffectPair& b) {
  return a.EffectType == b.EffectType && a.DirType == b.DirType;
}

// The renderer reads the group as a signed byte: 255 (no effect) is -1.
constexpr int SignedEffectType(const _STEffectPair& pair) {
  return static_cast<int8_t>(pair.EffectType);
}

// Colour type of a three-colour screen (red, green, yellow and black pixels only).
constexpr int32_t kThreeColourProgramType = 2;

#pragma once
// The one-byte effect and hold-time codes of play lists and page commands, turned into what
// the schedule rows and page settings hold.  Stateless; every input has an answer.
#include <cstdint>

#include "platform/cp949.h"

// Effect code -> (EffectType, DirType).  Codes without a table row, 0 and every code above
// 122 give (255, 255): no effect.
void SplitEffectCode(uint32_t code, uint8_t& effectType, uint8_t& dirType);

// Hold-time code -> the text a page line stores as its delay: the nine fixed codes (120 and
// 240 to 248) give their duration in seconds with a unit note, e.g. "600(10Min)"; any other
// code is written as its decimal number.
AnsiString DurationCodeText(int32_t code);

// Hold-time code -> hold time in units of 500 ms (twice the seconds of DurationCodeText);
// any other code is returned unchanged.
int32_t DurationCodeValue(int32_t code);

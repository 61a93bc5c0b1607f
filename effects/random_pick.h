#pragma once
// The random-pick table: the codes that StartItem draws for Random pairs.  It is not the
// effect-code table of play lists and host commands; the two differ on several codes.
#include <array>
#include <cstdint>

#include "effects/effect_types.h"

// Index = pick code 0..119; rows not listed hold (0, 0).  Codes 46 and 51 hold their
// full-colour pair (Blue); on a three-colour screen they give Red (see DecodeEffectPair).
extern const std::array<_STEffectPair, 120> RandomEffectTable;

// The pair of a pick code taken as a signed byte: codes above 127 are negative and, with 0
// and every unlisted code, give (0, 0).
_STEffectPair DecodeEffectPair(int8_t code, int32_t programType);

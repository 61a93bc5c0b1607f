#pragma once
// The interface texts and the three name tables made from them.  The main window inherits
// it, so the members keep their names.
#include <QString>
#include <array>

#include "ui/language.h"

struct LanguageState {
  FLanguage Language;
  std::array<QString, 100> FileTypeNames;   // item kinds 0 to 99
  std::array<QString, 13> EffectTypeNames;  // effect groups 0 to 12
  std::array<QString, 40> DirTypeNames;     // directions; the first 34 are looked up
};

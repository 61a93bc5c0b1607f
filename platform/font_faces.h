#pragma once
// The Windows face names that hosts send, mapped to the families installed here (fonts-nanum,
// fonts-dejavu-core, fonts-liberation2).  Left to fontconfig, the Korean names fall to a Latin
// family without Hangul, so every face a host may name is looked up in one table; the README
// lists it.
#include <QString>
#include <utility>
#include <vector>

#include "platform/cp949.h"

// The table: Windows face name -> installed family; names compare without regard to case.
const std::vector<std::pair<QString, QString>>& FontFaceTable();
// The family that draws a face given as code page 949 text; a face that is not in the table
// is passed on as it is when such a family is installed, else the default family.
QString InstalledFamilyFor(const AnsiString& face);
// Family of faces the table does not know: it has Latin letters, digits and Hangul.
QString DefaultFontFamily();

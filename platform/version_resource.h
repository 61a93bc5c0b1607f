#pragma once
// The program file's version block.  The version is the project version the build was
// configured with (four parts, "major.minor.patch.tweak").
#include "platform/cp949.h"

// The value of `key` in the version block: "FileVersion" gives the program's version;
// every other key gives the empty text.
AnsiString VersionString(const AnsiString& key);

#pragma once
// A look at the running processes, read from /proc.
#include <cstdint>

#include "platform/cp949.h"

// The id of the first running process (lowest id first) whose executable file name equals
// the file-name part of `path`, letter case ignored; 0 when there is none.  A process whose
// executable cannot be read (another user's) is matched by the name it was started under,
// and a script (whose executable is its interpreter) by the script's file name.
uint32_t FindProcessId(const AnsiString& path);

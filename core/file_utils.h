#pragma once
// Pieces of the main window's small utilities that need no window.
#include <vector>

#include "platform/cp949.h"

// The address LocalIpAddress reports from the adapters' IPv4 address lists, in the system's
// order: the last address of the first adapter that lists one other than "0.0.0.0", else the
// last address seen; empty when there is no adapter.
AnsiString PickLocalAddress(const std::vector<std::vector<AnsiString>>& adapters);

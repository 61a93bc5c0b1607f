#pragma once
// Pieces of the main window's small utilities that need no window.
#include <QString>
#include <vector>

#include "platform/cp949.h"

// The address LocalIpAddress reports from the adapters' IPv4 address lists, in the system's
// order: the last address of the first adapter that lists one other than "0.0.0.0", else the
// last address seen; empty when there is no adapter.
AnsiString PickLocalAddress(const std::vector<std::vector<AnsiString>>& adapters);
// Why no file can be made or replaced in `folder` by this process (the system's words, e.g.
// "Read-only file system", "Permission denied", "No such file or directory"); empty when
// files can be.  Asks the kernel with the process's rights (root counts as able to write
// wherever the mount allows it) and writes nothing.
QString FolderWriteProblem(const QString& folder);

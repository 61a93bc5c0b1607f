#pragma once
// The log writer's state: entries held back while a host's read is being handled, so that
// the lines of one read reach the memos and the day's file in one edit and one write.  The
// main window inherits it, so the members keep their names.
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/cp949.h"

// One entry as the writer puts it out.
struct LogEntry {
  AnsiString bytes;  // the entry as it goes to the file, its CR LF included
  QString line;      // the entry as the memos show it, without its CR LF
  uint32_t colour;   // red in the lowest byte
  AnsiString day;    // the day of its stamp, "YYYYMMDD": the file it belongs to
};

struct LogState {
  // Entries written with WriteLogDeferred while a read is handled, oldest first; empty
  // whenever control is back in the event loop.
  std::vector<LogEntry> DeferredLogEntries;
  // While set (the link openings of the start), every entry also goes to standard error, so
  // whoever started the display sees whether its links opened.
  bool EchoLogToStderr = false;
};

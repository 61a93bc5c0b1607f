#pragma once
// The log writer's state: entries held back while a host's read is being handled, so that
// the lines of one read reach the memos and the day's file in one edit and one write.  The
// main window inherits it, so the members keep their names.
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cp949.h"

// One entry as the writer puts it out.
struct LogEntry {
  AnsiString bytes;  // the entry as it goes to the file, its CR LF included
  QString line;      // the entry as the memos show it, without its CR LF
  uint32_t colour;   // red in the lowest byte
  AnsiString day;    // the day of its stamp, "YYYYMMDD": the file it belongs to
};

// The break between the lines of a frame dump, the one entry of several lines: CR LF, then 16
// blanks and a TAB, which put the next line under the text that follows the stamp.
inline constexpr std::string_view kLogDumpBreak = "\r\n                \t";

// `text` as an entry may hold it: every control byte (0x00-0x1F, 0x7F) shown as '?', so a name
// can neither begin a line of its own nor send a terminal escape.  With `keepDumpBreaks` the
// breaks of a frame dump (kLogDumpBreak, exactly) stay; no other control byte does.  Code page
// 949 trail bytes never take these values, so a byte test is enough.
AnsiString PrintableLogText(const AnsiString& text, bool keepDumpBreaks = false);

struct LogState {
  // Entries written with WriteLogDeferred while a read is handled, oldest first; empty
  // whenever control is back in the event loop.
  std::vector<LogEntry> DeferredLogEntries;
  // Entries written before the settings were read, while it is not known whether they go to
  // the day's file: LoadSettings writes them there when LogAutoSave is on.
  std::vector<LogEntry> EarlyLogEntries;
  bool SettingsRead = false;
  // While set (the link openings of the start), every entry also goes to standard error, so
  // whoever started the display sees whether its links opened.
  bool EchoLogToStderr = false;
  // The day's log file, or the settings file, could not be written (a full disk, a read-only
  // folder), and that was said once, in the log and on standard error; the next write that
  // works says so, and clears it.
  bool LogFileFailing = false;
  bool SettingsSaveFailing = false;
  // The start looked at the folders of the settings and the log (and said what it cannot
  // write there): the log file's state is said from then on, never twice for one cause.
  bool WriteProblemsLookedAt = false;
};

// playlist-writer: makes a play list for the display from a list of entries.
//   playlist-writer OUT.pla NAME[:ENTER[:EXIT[:SPEED[:HOLD[:TYPE]]]]]...
// ENTER and EXIT are effect codes (1 plain, 6 to 9 Shift left, right, up, down, ...), SPEED
// the effect speed, HOLD the hold-time code (half seconds below 120), TYPE the list type
// (4 text page, the default; 2 picture; 1 video or animation).  Upload the result with
// host-sim's upload-playlist.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "tools/playlist-writer/playlist_encoder.h"
#include "tools/tool_args.h"

namespace {

// The help text, printed on standard output with status 0 for --help or -h, and on standard error
// with status 2 when no argument is given.
const char kUsage[] =
    "usage: playlist-writer OUT.pla NAME[:ENTER[:EXIT[:SPEED[:HOLD[:TYPE]]]]]...\n"
    "  Writes a play list with one entry per NAME, in order, to OUT.pla (upload it with\n"
    "  host-sim's upload-playlist).  Each field is a number 0 to 255; a field left out keeps\n"
    "  its default.\n"
    "  NAME   the content: a page file, picture or video name (up to 35 characters)\n"
    "  ENTER  effect code of the entry (default 1), EXIT effect code of the exit (default 1):\n"
    "           1 plain, no effect         2-5 stop: bright on, bright off, mirrored\n"
    "           6-9 shift left, right, up, down      10, 11 push the last screen out left\n"
    "           12-15 wipe left, right, up, down     18-23 blinds\n"
    "           24-29 curtains                       30-34 zoom out (35-39 zoom in)\n"
    "           40-43 rotate                         44-48 blink the background\n"
    "           49-53 blink the text (red, green, blue, white, all)\n"
    "           54-57 3D left, right, up, down       112-119 test patterns\n"
    "           121, 122 random effects              other codes: no effect\n"
    "         (effect-render --help gives each code's --effect and --dir)\n"
    "  SPEED  effect speed (default 0, the fastest); higher is slower: a step every\n"
    "         SPEED/4 x (the effect's own factor) + 12 ms; for a video SPEED x 10 ms a frame\n"
    "  HOLD   hold-time code (default 4): below 120 half seconds (0 no hold); 120 and 240\n"
    "         2 min, 241 3 min, 242 5 min, 243 10 min, 244 30 min, 245 1 h, 246 3 h,\n"
    "         247 5 h, 248 9 h; other codes half seconds\n"
    "  TYPE   list type (default 4): 1 video or animation, 2 picture, 4 or 8 text page,\n"
    "         16 or 20 clock screen, 32 or 36 measurement screen, 64 or 68 message page;\n"
    "         other types show nothing\n"
    "  Exit status: 0 written, 1 cannot write OUT.pla, 2 wrong arguments.\n";

// Used only when there are no arguments at all; every other wrong argument is refused with a
// one-line reason through tool_args::Refuse, also with status 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// One entry; false with `error` set to what is wrong in it, naming the field.
bool ParseEntry(const QString& text, playlist_writer::Entry& entry, QString& error) {
  // An empty field is refused, not defaulted, because toInt fails on it: "news:" and "news::9" are
  // both refused as ENTER.
  const QStringList parts = text.split(':');
  // NAME plus at most five numbers; seven or more parts cannot be mapped onto the fields below.
  if (parts.size() > 6) {
    error = "more than six fields (NAME:ENTER:EXIT:SPEED:HOLD:TYPE)";
    return false;
  }
  // split always returns at least one part, so parts[0] exists; ":6" gives an empty NAME. The
  // length counts UTF-16 units, the same units the encoder writes into the name field.
  if (parts[0].isEmpty() || parts[0].size() > playlist_writer::kNameUnits) {
    error = QString("NAME of 1 to %1 characters").arg(playlist_writer::kNameUnits);
    return false;
  }
  entry.Name = parts[0];
  // The pointers follow the order of the fields after NAME. A field left out keeps its Entry
  // default: "news:6" sets EnterEffect to 6 and keeps Exit 1, Speed 0, Hold 4 and Type 4.
  // Background is never set here and stays 0.
  uint8_t* fields[] = {&entry.EnterEffect, &entry.ExitEffect, &entry.Speed, &entry.HoldCode,
                       &entry.ListType};
  const char* names[] = {"ENTER", "EXIT", "SPEED", "HOLD", "TYPE"};
  for (int i = 1; i < parts.size(); ++i) {
    bool ok = false;
    const int value = parts[i].toInt(&ok);
    if (!ok || value < 0 || value > 255) {
      // names[i - 1] matches fields[i - 1], so "news:6:300" is refused as "EXIT 300: not a number
      // from 0 to 255".
      error = tool_args::NotInRange(names[i - 1], parts[i], 0, 255);
      return false;
    }
    *fields[i - 1] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Drops the program's own name, so args[0] is OUT.pla and the entries follow.
  const QStringList args = app.arguments().mid(1);
  if (args.contains("--help") || args.contains("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Any word starting with '-' is refused, so a NAME cannot begin with '-'. A negative number
  // inside an entry follows a colon and is refused by the range check instead.
  for (const QString& arg : args) {
    if (arg.startsWith('-')) return tool_args::Refuse("playlist-writer", "unknown option " + arg);
  }
  if (args.isEmpty()) return Usage();
  if (args.size() == 1)
    return tool_args::Refuse("playlist-writer",
                             "no entry after " + args[0] + " (takes OUT.pla NAME[:ENTER...]...)");
  std::vector<playlist_writer::Entry> entries;
  // Entries keep their command-line order. The first bad entry ends the run before OUT.pla is
  // opened.
  for (int i = 1; i < args.size(); ++i) {
    playlist_writer::Entry entry;
    QString problem;
    if (!ParseEntry(args[i], entry, problem))
      return tool_args::Refuse("playlist-writer", "bad entry " + args[i] + ": " + problem);
    entries.push_back(entry);
  }
  const QByteArray list = playlist_writer::MakePlaylist(entries);
  // There is at least one entry here, so an empty result means more than kMaxEntries entries.
  if (list.isEmpty()) {
    std::fprintf(stderr, "playlist-writer: 1 to %d entries\n", playlist_writer::kMaxEntries);
    return 2;
  }
  // The file is opened only after every argument has passed. Truncate replaces whatever OUT.pla
  // held before.
  QFile out(args[0]);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(list) != list.size()) {
    std::fprintf(stderr, "playlist-writer: cannot write %s\n", qPrintable(args[0]));
    return 1;
  }
  return 0;
}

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

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: playlist-writer OUT.pla NAME[:ENTER[:EXIT[:SPEED[:HOLD[:TYPE]]]]]...\n");
  return 2;
}

bool ParseEntry(const QString& text, playlist_writer::Entry& entry) {
  const QStringList parts = text.split(':');
  if (parts.size() > 6 || parts[0].isEmpty() || parts[0].size() > playlist_writer::kNameUnits)
    return false;
  entry.Name = parts[0];
  uint8_t* fields[] = {&entry.EnterEffect, &entry.ExitEffect, &entry.Speed, &entry.HoldCode,
                       &entry.ListType};
  for (int i = 1; i < parts.size(); ++i) {
    bool ok = false;
    const int value = parts[i].toInt(&ok);
    if (!ok || value < 0 || value > 255) return false;
    *fields[i - 1] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) return Usage();
  std::vector<playlist_writer::Entry> entries;
  for (int i = 1; i < args.size(); ++i) {
    playlist_writer::Entry entry;
    if (!ParseEntry(args[i], entry)) {
      std::fprintf(stderr, "playlist-writer: bad entry %s\n", qPrintable(args[i]));
      return Usage();
    }
    entries.push_back(entry);
  }
  const QByteArray list = playlist_writer::MakePlaylist(entries);
  if (list.isEmpty()) {
    std::fprintf(stderr, "playlist-writer: 1 to %d entries\n", playlist_writer::kMaxEntries);
    return 2;
  }
  QFile out(args[0]);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(list) != list.size()) {
    std::fprintf(stderr, "playlist-writer: cannot write %s\n", qPrintable(args[0]));
    return 1;
  }
  return 0;
}

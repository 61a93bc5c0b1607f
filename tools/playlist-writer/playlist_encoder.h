#pragma once
// Play-list encoder of the play-list writer: builds main_000.pla (or book_000.bgp) in the
// host's extended form, so tests and people can drive the display without the host program.
// Header-only so the tests build their fixtures with the code the command uses.
//
// Layout: bytes 8 and 9 hold the entry count (their sum), byte 10 bit 1 marks the extended
// form; entry i is read at base i x 104: list type at +19, background row +21, entry effect
// code +22, exit effect code +24, speed +25, hold-time code +28, and the name at +48 as 35
// UTF-16LE units.  In this form no entry's fields overlap the name of the one before.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace playlist_writer {

constexpr int kEntryStride = 104;
constexpr int kMaxEntries = 510;  // the two count bytes
constexpr int kNameUnits = 35;

struct Entry {
  QString Name;
  uint8_t EnterEffect = 1;  // effect code: 1 shows the page as it is
  uint8_t ExitEffect = 1;
  uint8_t Speed = 0;
  uint8_t HoldCode = 4;  // hold-time code: below 120 it counts half seconds
  uint8_t ListType = 4;  // 4 text page, 2 picture, 1 video or animation
  uint8_t Background = 0;
};

// The whole file; empty when there are no entries or more than the count bytes can hold.
inline QByteArray MakePlaylist(const std::vector<Entry>& entries) {
  const int n = static_cast<int>(entries.size());
  if (n < 1 || n > kMaxEntries) return QByteArray();
  // The last entry's name field ends at its base + 118.
  QByteArray file((n - 1) * kEntryStride + 48 + 2 * kNameUnits, '\0');
  file[8] = static_cast<char>(n > 255 ? 255 : n);
  file[9] = static_cast<char>(n > 255 ? n - 255 : 0);
  file[10] = 2;
  for (int i = 0; i < n; ++i) {
    const Entry& e = entries[static_cast<size_t>(i)];
    const int b = i * kEntryStride;
    file[b + 19] = static_cast<char>(e.ListType);
    file[b + 21] = static_cast<char>(e.Background);
    file[b + 22] = static_cast<char>(e.EnterEffect);
    file[b + 24] = static_cast<char>(e.ExitEffect);
    file[b + 25] = static_cast<char>(e.Speed);
    file[b + 28] = static_cast<char>(e.HoldCode);
    for (int k = 0; k < e.Name.size() && k < kNameUnits; ++k) {
      file[b + 48 + 2 * k] = static_cast<char>(e.Name[k].unicode() & 0xFF);
      file[b + 49 + 2 * k] = static_cast<char>(e.Name[k].unicode() >> 8);
    }
  }
  return file;
}

}  // namespace playlist_writer

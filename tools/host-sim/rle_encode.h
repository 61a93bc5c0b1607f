#pragma once
// The host's side of compressed blocks: RLE with escape 0xB4.  Every 0xB4 goes as the pair
// B4 B4; a run of 4 or more of another byte (at most 255) goes as B4 value count; anything
// else goes as it is.  Header-only, so tests build blocks with the simulator's own encoder.
#include <QByteArray>
#include <cstdint>

namespace hostsim {

inline QByteArray RleEncode(const QByteArray& plain) {
  QByteArray out;
  for (int i = 0; i < plain.size();) {
    const auto value = static_cast<uint8_t>(plain[i]);
    if (value == 0xB4) {
      out.append('\xB4').append('\xB4');
      ++i;
      continue;
    }
    int run = 1;
    while (i + run < plain.size() && plain[i + run] == plain[i] && run < 255) ++run;
    if (run >= 4) {
      out.append('\xB4').append(static_cast<char>(value)).append(static_cast<char>(run));
    } else {
      out.append(plain.mid(i, run));
    }
    i += run;
  }
  return out;
}

}  // namespace hostsim

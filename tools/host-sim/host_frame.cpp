/*
 * Frames requests as DLE STX, a four-byte header (address, flags, low length byte, command), the
 * data, an optional CRC, then DLE ETX, and splits the display's byte stream back into frames,
 * window tokens and junk. In the flags byte, bits 0 to 4 hold the length's high bits, 0x20 asks
 * for no reply, 0x40 marks a CRC and 0x80 the stuffed form. BuildRequest and ParseStream compute
 * the CRC the same way, so a host frame fed back to the parser checks as ok.
 */
#include "host_frame.h"

namespace hostsim {
namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;

// The reflected polynomial 0xA001 with a start value of 0, the CRC-16/ARC form.
uint16_t Crc(const QByteArray& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Doubling every 0x10 keeps a DLE in the content from being read as the start of DLE ETX.
QByteArray Doubled(const QByteArray& bytes) {
  QByteArray out;
  for (char c : bytes) {
    out.append(c);
    if (static_cast<uint8_t>(c) == kDle) out.append(c);
  }
  return out;
}

QByteArray Le16(uint16_t v) {
  QByteArray out;
  out.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
  return out;
}

uint8_t At(const QByteArray& b, int i) {
  return static_cast<uint8_t>(b[i]);
}

}  // namespace

QByteArray BuildRequest(uint8_t command, const QByteArray& data, const RequestOptions& o) {
  // The length counts the command, the data and the CRC: three data bytes with a CRC give 3+1+2 =
  // 6.
  const int length = static_cast<int>(data.size()) + 1 + (o.crc ? 2 : 0);
  uint8_t flags = static_cast<uint8_t>((length >> 8) & 0x1F);
  if (o.noReply) flags |= 0x20;
  if (o.crc) flags |= 0x40;
  if (o.stuffed) flags |= 0x80;
  QByteArray header;
  for (uint8_t b : {o.address, flags, static_cast<uint8_t>(length & 0xFF), command})
    header.append(static_cast<char>(b));

  QByteArray frame;
  frame.append(static_cast<char>(kDle)).append(static_cast<char>(kStx)).append(header);
  if (o.stuffed) {
    frame.append(Doubled(data));
    // The CRC is computed over the doubled header and data, and its own bytes are doubled too.
    if (o.crc) frame.append(Doubled(Le16(Crc(Doubled(header + data)))));
  } else {
    frame.append(data);
    if (o.crc) frame.append(Le16(Crc(header + data)));
  }
  frame.append(static_cast<char>(kDle)).append(static_cast<char>(kEtx));
  return frame;
}

std::vector<Received> ParseStream(QByteArray& s) {
  std::vector<Received> items;
  int i = 0;
  const int n = static_cast<int>(s.size());
  while (i < n) {
    // At a Q with fewer than four bytes left, parsing stops and keeps them, even if they will not
    // turn out to be QNT.
    if (At(s, i) == 'Q') {
      if (n - i < 4) break;
      if (s.mid(i, 3) == "QNT") {
        Received token;
        token.kind = Received::WindowToken;
        token.raw = s.mid(i, 4);
        token.data = s.mid(i + 3, 1);
        items.push_back(token);
        i += 4;
        continue;
      }
    }
    if (At(s, i) != kDle) {
      Received junk;
      junk.raw = s.mid(i, 1);
      items.push_back(junk);
      ++i;
      continue;
    }
    // A lone DLE at the end waits for its next byte.
    if (n - i < 2) break;
    if (At(s, i + 1) != kStx) {
      Received junk;
      junk.raw = s.mid(i, 1);
      items.push_back(junk);
      ++i;
      continue;
    }
    // The stuffed flag is the second byte after STX, doubled or not.
    if (n - i < 4) break;
    // (An address 0x10 is doubled only in the stuffed form.)
    bool stuffed = At(s, i + 3) & 0x80;
    // A doubled address pushes the flags one byte further on: 10 02 10 10 80 reads its flags from
    // 80.
    if (At(s, i + 2) == kDle && At(s, i + 3) == kDle) {
      if (n - i < 5) break;
      stuffed = At(s, i + 4) & 0x80;
    }
    Received f;
    f.kind = Received::Frame;
    f.stuffed = stuffed;
    int end = -1;
    if (stuffed) {
      // Everything after STX is doubled; the frame ends at the first single DLE ETX.
      QByteArray body;
      // The body is undoubled from the address on, so body[0..3] is the header.
      int k = i + 2;
      while (k + 1 < n) {
        if (At(s, k) == kDle && At(s, k + 1) == kDle) {
          body.append(static_cast<char>(kDle));
          k += 2;
        } else if (At(s, k) == kDle && At(s, k + 1) == kEtx) {
          end = k + 2;
          break;
        } else {
          body.append(s[k]);
          ++k;
        }
      }
      // No closing DLE ETX yet: the frame stays in the stream for the next call.
      if (end < 0) break;
      if (body.size() < 4) {
        f.kind = Received::Junk;
      } else {
        f.address = At(body, 0), f.flags = At(body, 1), f.lenLow = At(body, 2),
        f.command = At(body, 3);
        f.hasCrc = f.flags & 0x40;
        QByteArray data = body.mid(4);
        if (f.hasCrc && data.size() >= 2) {
          const QByteArray crc = data.right(2);
          data.chop(2);
          // The CRC is checked over the redoubled header and data, matching how BuildRequest
          // computes it.
          f.crcOk = Le16(Crc(Doubled(body.left(4) + data))) == crc;
        }
        f.data = data;
      }
    } else {
      if (n - i < 6) break;
      f.address = At(s, i + 2), f.flags = At(s, i + 3), f.lenLow = At(s, i + 4),
      f.command = At(s, i + 5);
      f.hasCrc = f.flags & 0x40;
      const int length = ((f.flags & 0x1F) << 8) | f.lenLow;
      // The unstuffed form is sized by its length field, and max keeps a length too small for the
      // CRC from giving a negative count; total is DLE STX, header, data, CRC, DLE ETX.
      const int dataCount = std::max(length - 1 - (f.hasCrc ? 2 : 0), 0);
      const int total = 6 + dataCount + (f.hasCrc ? 2 : 0) + 2;
      if (n - i < total) break;
      f.data = s.mid(i + 6, dataCount);
      if (f.hasCrc) f.crcOk = Le16(Crc(s.mid(i + 2, 4 + dataCount))) == s.mid(i + 6 + dataCount, 2);
      end = i + total;
      // A frame whose closing pair is not DLE ETX is kept as junk, but its whole counted span is
      // still consumed.
      if (At(s, end - 2) != kDle || At(s, end - 1) != kEtx) f.kind = Received::Junk;
    }
    f.raw = s.mid(i, end - i);
    items.push_back(f);
    i = end;
  }
  // Only consumed bytes are removed; a partial item stays for the next call.
  s.remove(0, i);
  return items;
}

QString Describe(const Received& r) {
  auto hex = [](const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); };
  auto h2 = [](uint8_t v) { return QString::asprintf("%02X", v); };
  switch (r.kind) {
    case Received::WindowToken:
      return QString("token window=%1  [%2]").arg(At(r.data, 0)).arg(hex(r.raw));
    case Received::Junk:
      return QString("junk [%1]").arg(hex(r.raw));
    case Received::Frame:
      break;
  }
  // The CRC is shown as none, ok or bad; the data is shown unstuffed and the raw bytes as they
  // came.
  return QString("frame addr=%1 cmd=%2 flags=%3 crc=%4%5 data=%6  [%7]")
      .arg(h2(r.address), h2(r.command), h2(r.flags),
           !r.hasCrc ? "none"
           : r.crcOk ? "ok"
                     : "bad",
           r.stuffed ? " stuffed" : "", hex(r.data), hex(r.raw));
}

}  // namespace hostsim

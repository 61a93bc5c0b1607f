#pragma once
// The host's side of the link frame: building requests and reading what the display sends.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace hostsim {

struct RequestOptions {
  uint8_t address = 1;
  bool crc = false;      // append a CRC
  bool stuffed = false;  // set the stuffed flag and double every 0x10 of the data and CRC
  bool noReply = false;  // ask for no generic reply
};

// One request frame.  In the stuffed form the four header bytes go as they are (the display
// reads them one each) and the CRC is taken over the doubled image of header and data.
QByteArray BuildRequest(uint8_t command, const QByteArray& data, const RequestOptions& options);

// One item read from the display's byte stream.
struct Received {
  enum Kind { Frame, WindowToken, Junk } kind = Junk;
  uint8_t address = 0, flags = 0, lenLow = 0, command = 0;
  QByteArray data;  // unstuffed, without the CRC
  bool hasCrc = false, crcOk = false, stuffed = false;
  QByteArray raw;  // the bytes as they came
};

// Splits a stream into frames, window tokens ('Q' 'N' 'T' n) and junk bytes.  Bytes of an
// incomplete item at the end stay in `stream` for the next call.
std::vector<Received> ParseStream(QByteArray& stream);

QString Describe(const Received& item);

}  // namespace hostsim

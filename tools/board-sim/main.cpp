// Board simulator: plays the panel's controller board on a serial device.  Every frame the
// display sends is printed as hex and answered with its own code and the chosen status, or
// left unanswered, or answered with a wrong CRC.
//
//   board-sim --device /dev/ttyUSB1 [--baud 115200] [--status N | --silent | --bad-crc]
//             [--version TEXT]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>

#include "hostlink/frame_codec.h"
#include "hostlink/rx_step.h"

namespace {
constexpr uint8_t kBoardVersion = 0x1F;
constexpr int kVersionSize = 113;  // bytes of the version text a board answers 0x1F with

bool AcceptAny(uint8_t) {
  return true;
}

// One counted answer frame: address 0, `data` after the code, a CRC when asked for (wrong on
// purpose when `breakCrc`).
QByteArray AnswerFrame(uint8_t command, const QByteArray& data, bool withCrc, bool breakCrc) {
  const int length = static_cast<int>(data.size()) + 1 + (withCrc ? 2 : 0);
  QByteArray body;
  body.append('\0');
  body.append(static_cast<char>(((length >> 8) & 0x1F) | (withCrc ? 0x40 : 0)));
  body.append(static_cast<char>(length & 0xFF));
  body.append(static_cast<char>(command));
  body.append(data);
  QByteArray frame("\x10\x02", 2);
  frame.append(body);
  if (withCrc) {
    uint16_t crc =
        Crc16(reinterpret_cast<const uint8_t*>(body.constData()), static_cast<int>(body.size()));
    if (breakCrc) crc ^= 0xFFFF;
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
  }
  frame.append("\x10\x03", 2);
  return frame;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Answers board codes on a serial device.");
  parser.addHelpOption();
  parser.addOption({"device", "Serial device to open.", "path"});
  parser.addOption({"baud", "Baud rate (default 115200).", "rate", "115200"});
  parser.addOption({"status", "Status byte of every answer (default 0).", "n", "0"});
  parser.addOption({"silent", "Never answer."});
  parser.addOption({"bad-crc", "Answer with a CRC that does not match."});
  parser.addOption({"version", "Version text of the 0x1F answer.", "text", "ZEBL board sim"});
  parser.process(app);
  if (!parser.isSet("device")) {
    std::fprintf(stderr, "board-sim: --device is required\n");
    return 2;
  }
  bool ok = false;
  const int status = parser.value("status").toInt(&ok);
  if (!ok || status < 0 || status > 255) {
    std::fprintf(stderr, "board-sim: --status takes 0 to 255\n");
    return 2;
  }

  QSerialPort port;
  port.setPortName(parser.value("device"));
  port.setBaudRate(parser.value("baud").toInt());
  if (!port.open(QIODevice::ReadWrite)) {
    std::fprintf(stderr, "board-sim: cannot open %s: %s\n", qPrintable(parser.value("device")),
                 qPrintable(port.errorString()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  _STRxFrame rx{};
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0, crcFailed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, crcFailed};
  const RxOptions options{&AcceptAny, false};
  QByteArray version = parser.value("version").toLatin1().left(kVersionSize);
  version.append(QByteArray(kVersionSize - version.size(), '\0'));

  QObject::connect(&port, &QSerialPort::readyRead, [&] {
    const QByteArray chunk = port.readAll();
    for (char c : chunk) {
      if (!RxFeedByte(rx, static_cast<uint8_t>(c), options, flags)) continue;
      const uint8_t command = rx.FrameCmd;
      std::printf("request %02X", command);
      for (int i = 0; i < RxReceivedDataCount(rx) && i < 32; ++i)
        std::printf(" %02X", rx.FrameData[i]);
      std::printf("\n");
      std::fflush(stdout);
      ResetRx(rx);
      if (parser.isSet("silent")) continue;
      const QByteArray data =
          command == kBoardVersion ? version : QByteArray(1, static_cast<char>(status));
      const bool badCrc = parser.isSet("bad-crc");
      port.write(AnswerFrame(command, data, badCrc, badCrc));
      port.flush();
    }
  });
  return app.exec();
}

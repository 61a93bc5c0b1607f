// Board simulator: plays the panel's controller board on a serial device.  Every frame the
// display sends is printed as its code and data, the bytes as they came and the code's name,
// and answered with its own code and the chosen status, or left unanswered, or answered with
// a wrong CRC.  Lines typed on standard input send the board's own screen command:
// "hide", "show" or "screen N" (0x8F with data byte N), or "answer CODE N": an answer of
// that code with status N that nothing asked for (a late answer, or one to another request).
//
//   board-sim --device /dev/ttyUSB1 [--baud 115200] [--status N | --silent | --bad-crc]
//             [--answer CODE:N ...] [--version TEXT]
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>
#include <cstdio>
#include <map>

#include "hostlink/frame_codec.h"
#include "hostlink/rx_step.h"
#include "tools/tool_args.h"

namespace {
constexpr uint8_t kBoardVersion = 0x1F;
constexpr int kVersionSize = 113;  // bytes of the version text a board answers 0x1F with

bool AcceptAny(uint8_t) {
  return true;
}

const char* CodeName(uint8_t code) {
  switch (code) {
    case 0x11:
      return "BoardFillColor";
    case 0x12:
      return "BoardPower";
    case 0x13:
      return "BoardSwitch";
    case 0x14:
      return "BoardBrightness";
    case 0x17:
      return "BoardBrightnessMode";
    case 0x18:
      return "BoardAutoBrightness";
    case 0x19:
      return "BoardReadCds";
    case 0x1A:
      return "BoardScreenSize";
    case 0x1B:
      return "BoardParameters";
    case 0x1F:
      return "BoardVersion";
    case 0x6A:
      return "CmdLinkTest";
    default:
      return "unknown";
  }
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
  parser.setApplicationDescription(
      "Answers board codes on a serial device, printing every frame the display sends.\n"
      "\n"
      "Typed on standard input, one a line (numbers 0 to 255, 0x before hex digits):\n"
      "  hide            send the board's screen command 0x8F with data 1 (hide)\n"
      "  show            send 0x8F with data 0 (show)\n"
      "  screen N        send 0x8F with data byte N\n"
      "  answer CODE N   send an answer of CODE with status N that no request waits for\n"
      "Each sent frame is printed (\"sent ...\"); any other line is named as unknown.");
  parser.addHelpOption();
  const QList<QCommandLineOption> commandLine = {
      {"device", "Serial device to open.", "path"},
      {"baud", "Baud rate (default 115200).", "rate", "115200"},
      {"status", "Status byte of every answer (default 0).", "n", "0"},
      {"silent", "Never answer."},
      {"bad-crc", "Answer with a CRC that does not match."},
      {"version", "Version text of the 0x1F answer.", "text", "ZEBL board sim"},
      {"answer", "Status of the answers to one code, e.g. 0x19:128 (repeatable).", "code:n"}};
  parser.addOptions(commandLine);
  // A stray negative number is refused as the word it is, not as the option "5" of "-5".
  if (!parser.parse(tool_args::MarkNegativeWords(app.arguments(), commandLine)))
    return tool_args::Refuse("board-sim", tool_args::ParseRefusal(parser, commandLine));
  if (parser.isSet("help")) parser.showHelp(0);
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "board-sim: unexpected argument %s\n",
                 qPrintable(tool_args::Unmarked(parser.positionalArguments().first())));
    return 2;
  }
  if (!parser.isSet("device")) {
    std::fprintf(stderr, "board-sim: --device is required\n");
    return 2;
  }
  bool ok = false;
  const int status = parser.value("status").toInt(&ok);
  if (!ok || status < 0 || status > 255)
    return tool_args::Refuse("board-sim",
                             tool_args::NotInRange("--status", parser.value("status"), 0, 255));

  std::map<uint8_t, uint8_t> answers;
  for (const QString& pair : parser.values("answer")) {
    bool codeOk = false, valueOk = false;
    const int code = pair.section(':', 0, 0).toInt(&codeOk, 0);
    const int value = pair.section(':', 1).toInt(&valueOk, 0);
    if (!codeOk || !valueOk || code < 0 || code > 255 || value < 0 || value > 255)
      return tool_args::Refuse("board-sim",
                               "--answer " + pair + ": not CODE:N, each a number from 0 to 255");
    answers[static_cast<uint8_t>(code)] = static_cast<uint8_t>(value);
  }

  QSerialPort port;
  port.setPortName(parser.value("device"));
  const int baud = parser.value("baud").toInt(&ok);
  if (!ok || baud <= 0) {
    std::fprintf(stderr, "board-sim: --baud %s: not a positive number\n",
                 qPrintable(parser.value("baud")));
    return 2;
  }
  port.setBaudRate(baud);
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

  QByteArray raw;  // the bytes of the frame being read, as they came
  QObject::connect(&port, &QSerialPort::readyRead, [&] {
    const QByteArray chunk = port.readAll();
    for (char c : chunk) {
      raw.append(c);
      if (!RxFeedByte(rx, static_cast<uint8_t>(c), options, flags)) continue;
      const uint8_t command = rx.FrameCmd;
      std::printf("request %02X", command);
      for (int i = 0; i < RxReceivedDataCount(rx) && i < 32; ++i)
        std::printf(" %02X", rx.FrameData[i]);
      std::printf("  [%s]  %s\n", raw.toHex(' ').toUpper().constData(), CodeName(command));
      std::fflush(stdout);
      raw.clear();
      ResetRx(rx);
      if (parser.isSet("silent")) continue;
      const auto chosen = answers.find(command);
      const uint8_t answer =
          chosen != answers.end() ? chosen->second : static_cast<uint8_t>(status);
      const QByteArray data =
          command == kBoardVersion ? version : QByteArray(1, static_cast<char>(answer));
      const bool badCrc = parser.isSet("bad-crc");
      port.write(AnswerFrame(command, data, badCrc, badCrc));
      port.flush();
    }
  });

  // The board's own screen command, typed by hand or written by a test.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray typed;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);  // standard input closed: keep answering the display
      return;
    }
    typed.append(buffer, static_cast<int>(got));
    for (int end = typed.indexOf('\n'); end >= 0; end = typed.indexOf('\n')) {
      const QString line = QString::fromLatin1(typed.left(end)).trimmed();
      typed.remove(0, end + 1);
      int code = 0x8F, d0 = -1;
      if (line == "hide") d0 = 1;
      if (line == "show") d0 = 0;
      if (line.startsWith("screen ")) {
        bool ok = false;
        d0 = line.mid(7).toInt(&ok, 0);
        if (!ok || d0 < 0 || d0 > 255) d0 = -1;
      }
      if (line.startsWith("answer ")) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        bool codeOk = false, valueOk = false;
        code = words.size() == 3 ? words[1].toInt(&codeOk, 0) : -1;
        d0 = words.size() == 3 ? words[2].toInt(&valueOk, 0) : -1;
        if (!codeOk || !valueOk || code < 0 || code > 255 || d0 < 0 || d0 > 255) d0 = -1;
      }
      if (d0 < 0) {
        std::printf("unknown input: %s (hide, show, screen N or answer CODE N)\n",
                    qPrintable(line));
      } else {
        const QByteArray frame = AnswerFrame(static_cast<uint8_t>(code),
                                             QByteArray(1, static_cast<char>(d0)), false, false);
        port.write(frame);
        port.flush();
        std::printf("sent %02X %02X  [%s]\n", code, d0, frame.toHex(' ').toUpper().constData());
      }
      std::fflush(stdout);
    }
  });
  return app.exec();
}

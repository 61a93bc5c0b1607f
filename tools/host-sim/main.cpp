// host-sim: plays the host of the display.  Builds and reads link frames in both forms,
// with and without CRC, and talks to the display over TCP, UDP or a serial line.
//
//   host-sim encode CMD [HEX]            print the request frame; CMD is a code in hex (45,
//                                        0x45), as the help and the replies write codes
//   host-sim decode HEX                  read frames and window tokens from bytes
//   host-sim LINK send CMD [HEX]         send one request, print what comes back
//   host-sim LINK raw HEX                send bytes as they are, print what comes back
//   host-sim LINK upload-KIND FILE [NAME] upload a file in 1,024-byte blocks; KIND: playlist,
//                                        bgplaylist, image, video, glyph, firmware
//   host-sim LINK list [PAGE]            the stored files (every page when PAGE is left out)
//   host-sim LINK read NAME OUT          fetch a stored file into OUT
//   host-sim LINK delete NAME...         delete stored files
//   host-sim LINK start-display          reload the schedule and restart playback
// Page commands (each sent like `send`, its generic reply printed):
//   host-sim LINK env-data BLOCK TEXT [KEY=V...]          a block of the environment page
//   host-sim LINK message-data PAGE BLOCK TEXT [KEY=V...] a block of message page PAGE
//       TEXT: the text (sent in code page 949) or @FILE; KEY: control, type, code, font,
//       enter, exit, colortype, speed, delay, x1, y1, x2, y2, bg (header bytes as sent;
//       defaults control 1, type 1, font 3, enter 1, exit 1, speed 30, delay 4), color and
//       bgcolor (colour indexes of every text byte; defaults 1 and 0)
//   host-sim LINK clear-message PAGE|all   host-sim LINK message-count N
//   host-sim LINK time-set FILE [HANDS-NAME]  the 253-byte clock screens (name at 183)
//   host-sim LINK msg-info FILE            56-byte measurement records
//   host-sim LINK font-info FILE           the 57-byte font directory (as long as the file)
//   host-sim LINK windows-fonts|windows-fonts89 [NAME [NAME [NAME]]]
//   host-sim LINK select-block ROW         play row ROW of the background list alone
//   host-sim LINK ACTION WORDS...        a display control action (see control_commands.h:
//                                        stop, power, fill, fill-mode, dday, on-off-time,
//                                        board-params, board-switch, read-cds, screen,
//                                        read-clock, system-info, system-info-noack, version,
//                                        version-notice, screen-size, screen-layout,
//                                        brightness); status replies and query answers are
//                                        printed decoded
// LINK: --tcp HOST:PORT (the display listens) | --listen PORT (the display connects)
//       | --udp HOST:PORT [--bind PORT] | --serial DEVICE [--baud N]; an IPv6 HOST in
//       brackets ([::1]:5000)
// Options: --addr N, --crc, --stuffed, --no-reply, --expect N (items to wait for, default
// 1; 0 waits the whole time), --wait MS (default 3000); for uploads --comp (compressed
// blocks, for a display with ImageComp 1) and --window N (windowed codes, a display with
// AckWindow N: a token is awaited after every N-th and the last block).
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUdpSocket>
#include <algorithm>
#include <memory>
#include <utility>

#include "control_commands.h"
#include "file_commands.h"
#include "host_frame.h"
#include "page_commands.h"
#include "tools/tool_args.h"

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

int Usage() {
  err << "usage: host-sim encode CMD [HEX] | decode HEX |\n"
         "       host-sim (--tcp H:P | --listen P | --udp H:P [--bind P] | --serial DEV [--baud "
         "N])\n"
         "                [--addr N] [--crc] [--stuffed] [--no-reply] [--expect N] [--wait MS]\n"
         "                [--comp] [--window N]\n"
         "                (send CMD [HEX] | raw HEX | upload-KIND FILE [NAME] | list [PAGE] |\n"
         "                 read NAME OUT | delete NAME... | start-display | PAGE-COMMAND ... |\n"
         "                 ACTION WORDS...)\n"
         "host-sim --help lists every action with its words.\n";
  return 2;
}

// The whole help, for --help: every action with its words, then the links and options.
int Help() {
  out << "host-sim: plays the host of the display over TCP, UDP or a serial line.\n\n"
         "usage: host-sim encode CMD [HEX]          print the request frame (CMD in hex)\n"
         "       host-sim decode HEX                read frames and window tokens from bytes\n"
         "       host-sim LINK [OPTIONS] ACTION [WORDS...]\n\n"
         "Actions:\n"
         "  send CMD [HEX]              send one request, print what comes back; CMD is the\n"
         "                              command code in hex as this help writes codes (45 or\n"
         "                              0x45: 0x45), HEX its data bytes, two digits a byte\n"
         "  raw HEX                     send bytes as they are, print what comes back\n"
         "  upload-KIND FILE [NAME]     upload a file in 1,024-byte blocks; KIND: playlist,\n"
         "                              bgplaylist, image, video, glyph, firmware; on a\n"
         "                              terminal, progress once it takes over a second\n"
         "  list [PAGE]                 the stored files (every page when PAGE is left out)\n"
         "  read NAME OUT               fetch a stored file into OUT\n"
         "  delete NAME...              delete stored files\n"
         "  start-display               reload the schedule and restart playback\n"
         "  env-data BLOCK TEXT [KEY=V...]           a block of the environment page\n"
         "  message-data PAGE BLOCK TEXT [KEY=V...]  a block of message page PAGE\n"
         "      TEXT: the text (sent in code page 949) or @FILE; KEY: control, type, code,\n"
         "      font, enter, exit, colortype, speed, delay, x1, y1, x2, y2, bg, color, bgcolor\n"
         "  clear-message PAGE|all      message-count N\n"
         "  time-set FILE [HANDS-NAME]  the 253-byte clock screens\n"
         "  msg-info FILE               56-byte measurement records\n"
         "  font-info FILE              the 57-byte font directory\n"
         "  windows-fonts|windows-fonts89 [NAME [NAME [NAME]]]\n"
         "  select-block ROW            play row ROW of the background list alone\n"
         "Display control actions (status replies and answers printed decoded):\n";
  for (const hostsim::ControlActionHelp& action : hostsim::ControlActions()) {
    const QString head = QString("  %1 %2").arg(action.name, action.words);
    out << head;
    if (head.size() >= 30)
      out << "\n" << QString(30, ' ');
    else
      out << QString(30 - head.size(), ' ');
    out << action.effect << "\n";
    const QString ranges = hostsim::WordRangesOf(action.name);
    if (!ranges.isEmpty()) out << QString(32, ' ') << ranges << "\n";
  }
  out << "\nLINK: --tcp HOST:PORT (the display listens) | --listen PORT (the display connects)\n"
         "      | --udp HOST:PORT [--bind PORT] | --serial DEVICE [--baud N];\n"
         "      an IPv6 HOST in brackets: --tcp [::1]:5000\n"
         "Options: --addr N (frame address, default 1), --crc, --stuffed, --no-reply,\n"
         "  --expect N (items to wait for, default 1; 0 waits the whole time), --wait MS\n"
         "  (default 3000); for uploads --comp (compressed blocks) and --window N (windowed\n"
         "  codes: a token is awaited after every N-th and the last block).\n"
         "Exit status: 0 answered, 1 the link did not open, 2 wrong arguments (nothing sent),\n"
         "  3 no answer in time, 4 the display did not carry the request out (status 80).\n";
  out.flush();
  return 0;
}

int Refuse(const QString& text) {
  err.flush();
  return tool_args::Refuse("host-sim", text);
}

// The status of a request the display answered with "not carried out".
constexpr int kNotCarriedOut = 4;

// The line of an action that got no answer in time (status 3).
int NoAnswer(int waitMs, const QString& what = QString()) {
  err << "host-sim: no answer" << (what.isEmpty() ? "" : " to ") << what << " within " << waitMs
      << " ms\n";
  err.flush();
  return 3;
}

// Word `name` of an action (its name in the help: "send CMD") as a number 0 to 255, decimal
// or hexadecimal with 0x as the other number words ("010" is ten); false with `error` set to
// the line that names it.
bool ParseByteWord(const QString& name, const QString& text, int& value, QString& error) {
  if (tool_args::IntIn(text, 0, 255, value, true)) return true;
  error = tool_args::NotInRange(name, text, 0, 255);
  return false;
}

// A command code (`name` in the help: "send CMD") in hex, as the help and the replies write
// codes: "45" and "0x45" are both 0x45; one or two digits.  False with `error` set to the
// line that names it.
bool ParseCommandCode(const QString& name, const QString& text, int& value, QString& error) {
  const QString digits = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2) : text;
  bool ok = digits.size() >= 1 && digits.size() <= 2;
  for (const QChar c : digits) ok = ok && QString("0123456789abcdefABCDEF").contains(c);
  if (ok) {
    value = digits.toInt(nullptr, 16);
    return true;
  }
  error = QString("%1 %2: not a command code in hex (00 to FF, as 45 or 0x45)").arg(name, text);
  return false;
}

// HEX words (`name` in the help: "send HEX"): hex digits, two a byte in all; spaces inside a
// word are dropped.  False with `error` set to the line that names the word that is not hex,
// or all of them for an odd count of digits.
bool ParseHexWords(const QString& name, const QStringList& words, QByteArray& bytes,
                   QString& error) {
  QString compact;
  for (const QString& word : words) {
    const QString digits = QString(word).remove(' ');
    for (QChar c : digits) {
      if (!QString("0123456789abcdefABCDEF").contains(c)) {
        error = QString("%1 %2: not hex digits (0 to 9, A to F, two a byte)").arg(name, word);
        return false;
      }
    }
    compact += digits;
  }
  if (compact.size() % 2) {
    error = QString("%1 %2: an odd count of hex digits (two a byte)").arg(name, words.join(' '));
    return false;
  }
  bytes = QByteArray::fromHex(compact.toLatin1());
  return true;
}

void Print(QByteArray& stream, int& seen) {
  for (const auto& item : hostsim::ParseStream(stream)) {
    out << hostsim::Describe(item) << "\n";
    ++seen;
  }
  out.flush();
}

const QStringList kUploadKinds = {"playlist", "bgplaylist", "image", "video", "glyph", "firmware"};

// The words a file action takes, as its refusal says them; empty for no file action.
QString FileActionWords(const QString& action) {
  if (action.startsWith("upload-") && kUploadKinds.contains(action.mid(7))) return "FILE [NAME]";
  if (action == "list") return "[PAGE]";
  if (action == "read") return "NAME OUT";
  if (action == "delete") return "one to 28 NAMEs";
  if (action == "start-display") return "nothing";
  return {};
}

// Whether a file action has as many words as it takes.
bool FileActionFits(const QString& action, const QStringList& rest) {
  if (action.startsWith("upload-")) return !rest.isEmpty() && rest.size() <= 2;
  if (action == "list") return rest.size() <= 1;
  if (action == "read") return rest.size() == 2;
  if (action == "delete") return !rest.isEmpty() && rest.size() <= 28;
  return rest.isEmpty();  // start-display
}

// The refusal of a word that names no action.
QString UnknownAction(const QString& action) {
  if (action.startsWith("upload-"))
    return QString("unknown action %1 (upload-KIND: KIND is %2)")
        .arg(action, kUploadKinds.join(", "));
  return QString("unknown action %1 (host-sim --help lists the actions)").arg(action);
}

// "HOST:PORT", or "[ADDRESS]:PORT" for an IPv6 address, whose colons would read as the
// port's: the host (without its brackets) and the port's text; false for anything else (no
// host, no colon, a bare IPv6 address).
bool SplitHostPort(const QString& text, QString& host, QString& port) {
  if (text.startsWith('[')) {
    const qsizetype close = text.indexOf("]:");
    if (close < 2) return false;
    host = text.mid(1, close - 1);
    port = text.mid(close + 2);
    return !host.contains('[') && !host.contains(']');
  }
  if (text.count(':') != 1 || text.section(':', 0, 0).isEmpty()) return false;
  host = text.section(':', 0, 0);
  port = text.section(':', 1);
  return true;
}

hostsim::UploadKind UploadKindOf(const QString& action) {
  const QString kind = action.mid(7);
  if (kind == "playlist") return hostsim::UploadKind::Playlist;
  if (kind == "bgplaylist") return hostsim::UploadKind::BgPlaylist;
  if (kind == "video") return hostsim::UploadKind::Video;
  if (kind == "glyph") return hostsim::UploadKind::Glyph;
  if (kind == "firmware") return hostsim::UploadKind::Firmware;
  return hostsim::UploadKind::Image;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption tcpOpt("tcp", "The display listens at HOST:PORT.", "host:port");
  const QCommandLineOption listenOpt("listen", "Listen on PORT; the display connects.", "port");
  const QCommandLineOption udpOpt("udp", "The display's UDP HOST:PORT.", "host:port");
  const QCommandLineOption serialOpt("serial", "Serial device.", "device");
  const QCommandLineOption bindOpt("bind", "Local UDP port.", "port");
  const QCommandLineOption baudOpt("baud", "Serial baud rate.", "n", "9600");
  const QCommandLineOption addrOpt("addr", "Frame address 0..255.", "n", "1");
  const QCommandLineOption expectOpt("expect", "Items to wait for (0: the whole time).", "n", "1");
  const QCommandLineOption waitOpt("wait", "Longest wait in ms.", "ms", "3000");
  const QCommandLineOption windowOpt("window", "Upload with the windowed codes, window N.", "n",
                                     "0");
  const QCommandLineOption compOpt("comp", "Upload compressed blocks.");
  const QCommandLineOption crcOpt("crc", "Frames with a CRC.");
  const QCommandLineOption stuffedOpt("stuffed", "Frames in the stuffed form.");
  const QCommandLineOption noReplyOpt("no-reply", "Frames that ask for no generic reply.");
  const QList<QCommandLineOption> allOptions = {
      tcpOpt,    listenOpt, udpOpt,    serialOpt, bindOpt, baudOpt,    addrOpt,
      expectOpt, waitOpt,   windowOpt, compOpt,   crcOpt,  stuffedOpt, noReplyOpt};
  parser.addOptions(allOptions);
  parser.addPositionalArgument("action",
                               "encode, decode, send, raw, upload-KIND, list, read, "
                               "delete or start-display, and its arguments.");
  const QStringList arguments = app.arguments();
  if (arguments.contains("--help") || arguments.contains("-h")) return Help();
  // A negative number is an action's word ("fill 0 0 -5"), refused by the action for its range.
  if (!parser.parse(tool_args::MarkNegativeWords(arguments, allOptions)))
    return Refuse(tool_args::ParseRefusal(parser, allOptions));

  // The link: the last of --tcp, --listen, --udp and --serial given wins.
  enum class Link { None, Tcp, Listen, Udp, Serial } link = Link::None;
  QString host, device;
  int port = 0, bindPort = 0, baud = 9600, expect = 1, waitMs = 3000, address = 1, window = 0;
  int linkAt = -1;
  const QStringList given = parser.optionNames();
  auto lastAt = [&](const QString& name) { return static_cast<int>(given.lastIndexOf(name)); };
  for (const auto& [name, kind] :
       {std::pair{QString("tcp"), Link::Tcp}, std::pair{QString("listen"), Link::Listen},
        std::pair{QString("udp"), Link::Udp}, std::pair{QString("serial"), Link::Serial}}) {
    if (lastAt(name) > linkAt) {
      linkAt = lastAt(name);
      link = kind;
    }
  }
  // A number option's value, refused with its name when it is not a number in range.
  auto number = [&](const QCommandLineOption& option, long long low, long long high, int& value) {
    const QString text = parser.value(option);
    if (tool_args::IntIn(text, low, high, value, true)) return true;
    Refuse(tool_args::NotInRange("--" + option.names().first(), text, low, high));
    return false;
  };
  switch (link) {
    case Link::Tcp:
    case Link::Udp: {
      const QCommandLineOption& option = link == Link::Tcp ? tcpOpt : udpOpt;
      const QString v = parser.value(option);
      const QString name = "--" + option.names().first();
      QString portText;
      if (!SplitHostPort(v, host, portText))
        return Refuse(name + " " + v + ": not HOST:PORT or [IPV6]:PORT");
      if (!tool_args::IntIn(portText, 1, 65535, port))
        return Refuse(name + " " + v + ": the port is not a number from 1 to 65535");
      break;
    }
    case Link::Listen:
      if (!number(listenOpt, 1, 65535, port)) return tool_args::kWrongArguments;
      break;
    case Link::Serial:
      device = parser.value(serialOpt);
      break;
    case Link::None:
      break;
  }
  if (parser.isSet(bindOpt) && !number(bindOpt, 0, 65535, bindPort))
    return tool_args::kWrongArguments;
  if (!number(baudOpt, 1, 100000000, baud) || !number(expectOpt, 0, 1000000, expect) ||
      !number(waitOpt, 1, 86400000, waitMs) || !number(addrOpt, 0, 255, address) ||
      !number(windowOpt, 0, 255, window))
    return tool_args::kWrongArguments;
  hostsim::RequestOptions options;
  options.address = static_cast<uint8_t>(address);
  options.crc = parser.isSet(crcOpt);
  options.stuffed = parser.isSet(stuffedOpt);
  options.noReply = parser.isSet(noReplyOpt);
  const bool compressed = parser.isSet(compOpt);
  QStringList rest = parser.positionalArguments();
  for (QString& word : rest) word = tool_args::Unmarked(word);
  if (rest.isEmpty()) return Usage();
  QString action = rest.takeFirst();
  const QString actionName = action;  // a page action is sent as `send` below

  QByteArray payload;
  hostsim::ControlRequest control;
  QString problem;
  int listPage = -1;  // list: every page
  if (action == "decode") {
    if (rest.isEmpty()) return Refuse("decode takes HEX " + tool_args::Given(rest));
    if (!ParseHexWords("decode HEX", rest, payload, problem)) return Refuse(problem);
    int seen = 0;
    Print(payload, seen);
    if (!payload.isEmpty()) out << "incomplete [" << payload.toHex(' ').toUpper() << "]\n";
    return 0;
  }
  if (action == "encode" || action == "send") {
    int command = 0;
    QByteArray data;
    if (rest.isEmpty()) return Refuse(action + " takes CMD [HEX] " + tool_args::Given(rest));
    if (!ParseCommandCode(action + " CMD", rest.takeFirst(), command, problem) ||
        (!rest.isEmpty() && !ParseHexWords(action + " HEX", rest, data, problem)))
      return Refuse(problem);
    payload = hostsim::BuildRequest(static_cast<uint8_t>(command), data, options);
    if (action == "encode") {
      out << payload.toHex(' ').toUpper() << "\n";
      return 0;
    }
  } else if (action == "raw") {
    if (rest.isEmpty()) return Refuse("raw takes HEX " + tool_args::Given(rest));
    if (!ParseHexWords("raw HEX", rest, payload, problem)) return Refuse(problem);
  } else if (hostsim::IsPageAction(action)) {
    uint8_t command = 0;
    QByteArray data;
    if (!hostsim::BuildPageRequest(action, rest, command, data, problem)) return Refuse(problem);
    payload = hostsim::BuildRequest(command, data, options);
    action = "send";
  } else if (hostsim::IsControlAction(action)) {
    if (!hostsim::BuildControlRequest(action, rest, control, problem)) return Refuse(problem);
    payload = hostsim::BuildRequest(control.command, control.data, options);
  } else if (FileActionWords(action).isEmpty()) {
    return Refuse(UnknownAction(action));
  } else if (!FileActionFits(action, rest)) {
    return Refuse(action + " takes " + FileActionWords(action) + " " + tool_args::Given(rest));
  } else if (action == "list" && !rest.isEmpty() &&
             !ParseByteWord("list PAGE", rest[0], listPage, problem)) {
    return Refuse(problem);
  }

  // Open the link.
  std::unique_ptr<QIODevice> stream;
  std::unique_ptr<QTcpServer> server;
  std::unique_ptr<QUdpSocket> udp;
  QHostAddress udpHost;
  switch (link) {
    case Link::None:
      return Refuse(actionName +
                    " needs a link: --tcp HOST:PORT, --listen PORT, --udp HOST:PORT or "
                    "--serial DEVICE");
    case Link::Tcp: {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(host, static_cast<quint16>(port));
      if (!socket->waitForConnected(waitMs)) {
        err << "connect " << host << ":" << port << " failed: " << socket->errorString() << "\n";
        return 1;
      }
      // Frames go out as they are written, not held back for the display's ACK.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      stream = std::move(socket);
      break;
    }
    case Link::Listen: {
      server = std::make_unique<QTcpServer>();
      if (!server->listen(QHostAddress::Any, static_cast<quint16>(port)) ||
          !server->waitForNewConnection(waitMs)) {
        err << "no display connected on port " << port << "\n";
        return 1;
      }
      QTcpSocket* socket = server->nextPendingConnection();
      socket->setParent(nullptr);
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      stream.reset(socket);
      break;
    }
    case Link::Udp:
      udp = std::make_unique<QUdpSocket>();
      udpHost = QHostAddress(host);
      if (udpHost.isNull() || !udp->bind(QHostAddress::Any, static_cast<quint16>(bindPort))) {
        err << "udp: bad address or port\n";
        return 1;
      }
      break;
    case Link::Serial: {
      auto serial = std::make_unique<QSerialPort>(device);
      serial->setBaudRate(baud);
      if (!serial->open(QIODevice::ReadWrite)) {
        err << "open " << device << " failed: " << serial->errorString() << "\n";
        return 1;
      }
      stream = std::move(serial);
      break;
    }
  }

  QByteArray received;
  auto transmit = [&](const QByteArray& bytes) {
    if (udp) {
      udp->writeDatagram(bytes, udpHost, static_cast<quint16>(port));
    } else {
      stream->write(bytes);
      stream->waitForBytesWritten(waitMs);
    }
  };
  // Waits for `wanted` items (0: the whole wait) and returns them; `print` echoes each.
  auto collect = [&](int wanted, bool print) {
    std::vector<hostsim::Received> items;
    QElapsedTimer timer;
    timer.start();
    while ((wanted <= 0 || static_cast<int>(items.size()) < wanted) && timer.elapsed() < waitMs) {
      const int left = static_cast<int>(waitMs - timer.elapsed());
      if (udp) {
        if (!udp->hasPendingDatagrams() && !udp->waitForReadyRead(left)) continue;
        while (udp->hasPendingDatagrams()) {
          QByteArray datagram(static_cast<int>(udp->pendingDatagramSize()), '\0');
          udp->readDatagram(datagram.data(), datagram.size());
          received += datagram;
        }
      } else {
        if (!stream->bytesAvailable() && !stream->waitForReadyRead(left)) continue;
        received += stream->readAll();
      }
      for (auto& item : hostsim::ParseStream(received)) {
        if (print) out << hostsim::Describe(item) << "\n";
        items.push_back(std::move(item));
      }
      out.flush();
    }
    return items;
  };
  // One request and its one framed answer of the same command; false when none came.
  auto ask = [&](uint8_t command, const QByteArray& data, QByteArray& answer) {
    transmit(hostsim::BuildRequest(command, data, options));
    for (int tries = 0; tries < 2; ++tries) {  // 'a' would bring its generic reply first
      for (const auto& item : collect(1, false)) {
        if (item.kind == hostsim::Received::Frame && item.command == command) {
          answer = item.data;
          return true;
        }
      }
    }
    return false;
  };

  if (action == "send" || action == "raw") {
    out << "sent [" << payload.toHex(' ').toUpper() << "]\n";
    transmit(payload);
    const int seen = static_cast<int>(collect(expect, true).size());
    if (!received.isEmpty()) out << "incomplete [" << received.toHex(' ').toUpper() << "]\n";
    out.flush();
    return expect > 0 && seen < expect ? NoAnswer(waitMs) : 0;
  }

  if (hostsim::IsControlAction(action)) {
    out << "sent [" << payload.toHex(' ').toUpper() << "]\n";
    transmit(payload);
    const int wanted = (options.noReply || !control.genericReply ? 0 : 1) + control.answers;
    if (wanted == 0) return 0;
    const auto items = collect(wanted, true);
    if (static_cast<int>(items.size()) < wanted) return NoAnswer(waitMs, action);
    const hostsim::Received& last = items.back();
    if (last.kind != hostsim::Received::Frame) return 0;
    const QString decoded = hostsim::DescribeAnswer(control.command, last.data);
    if (!decoded.isEmpty()) out << decoded << "\n";
    if (control.hasStatus && last.data.size() == 1) {
      const auto status = static_cast<uint8_t>(last.data[0]);
      out << hostsim::DescribeStatus(control.command, status) << "\n";
      out.flush();
      if (status == hostsim::kStatusNotCarriedOut) {
        err << "host-sim: " << action << ": the display did not carry it out (status 80)\n";
        err.flush();
        return kNotCarriedOut;
      }
    }
    return 0;
  }

  if (action == "start-display") {
    transmit(hostsim::BuildRequest(0x45, QByteArray(1, '\1'), options));
    return options.noReply || collect(1, true).size() == 1 ? 0 : NoAnswer(waitMs, action);
  }

  if (action.startsWith("upload-")) {
    const hostsim::UploadKind kind = UploadKindOf(action);
    QFile file(rest[0]);
    if (!file.open(QIODevice::ReadOnly)) {
      err << "cannot read " << rest[0] << "\n";
      return 1;
    }
    const QByteArray content = file.readAll();
    const QString name = rest.size() > 1 ? rest[1] : QFileInfo(rest[0]).fileName();
    const bool glyph = kind == hostsim::UploadKind::Glyph;
    const QByteArray head = glyph ? content.left(16) : QByteArray();
    const bool windowed =
        window > 0 && (kind == hostsim::UploadKind::Image || kind == hostsim::UploadKind::Video ||
                       kind == hostsim::UploadKind::Glyph);
    const uint8_t command = hostsim::UploadCommand(kind, windowed);
    const uint32_t total = std::max<uint32_t>(1, (content.size() + 1023) / 1024);
    // Progress for whoever watches a terminal, once the upload has taken a second (a few MB
    // over a serial line take minutes): one line, redrawn four times a second at most.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    const auto showProgress = [&](uint32_t sent, bool force) {
      if (!terminal || clock.elapsed() < 1000) return;
      if (!force && shownAt >= 0 && clock.elapsed() - shownAt < 250) return;
      shownAt = clock.elapsed();
      err << "\rupload " << name << ": block " << sent << " of " << total << " ("
          << sent * 100 / total << "%), " << shownAt / 1000 << " s";
      err.flush();
    };
    const auto endProgress = [&] {
      if (shownAt < 0) return;
      err << "\n";
      err.flush();
    };
    for (uint32_t i = 0; i < total; ++i) {
      // The glyph file's block 0 carries the head, so its payload starts 16 bytes later.
      const QByteArray plain = glyph && i == 0
                                   ? content.mid(16, 1024 - 16)
                                   : content.mid(static_cast<qsizetype>(i) * 1024, 1024);
      const QByteArray body = compressed ? hostsim::CompressedPayload(plain) : plain;
      transmit(hostsim::BuildRequest(
          command, hostsim::UploadBlockData(kind, total, i, name, head, body), options));
      const bool last = i + 1 == total;
      int wanted = options.noReply ? 0 : 1;
      if (windowed) wanted = (i % window == static_cast<uint32_t>(window) - 1 || last) ? 1 : 0;
      if (wanted > 0 && collect(wanted, false).empty()) {
        endProgress();
        return NoAnswer(waitMs, QString("block %1").arg(i));
      }
      showProgress(i + 1, last);
    }
    endProgress();
    out << "uploaded " << name << ": " << total << " blocks\n";
    return 0;
  }

  // The whole list, page by page.
  auto listAll = [&](std::vector<hostsim::StoredFile>& files, int onlyPage) {
    int count = 0;
    for (int page = onlyPage < 0 ? 0 : onlyPage; page < 256; ++page) {
      QByteArray answer;
      std::vector<hostsim::StoredFile> entries;
      if (!ask(0x62, QByteArray(1, static_cast<char>(page)), answer) ||
          !hostsim::ParseFileList(answer, count, entries))
        return -1;
      files.insert(files.end(), entries.begin(), entries.end());
      if (onlyPage >= 0 || (page + 1) * 13 >= count) break;
    }
    return count;
  };

  if (action == "list") {
    std::vector<hostsim::StoredFile> files;
    const int count = listAll(files, listPage);
    if (count < 0) return NoAnswer(waitMs, "the file list");
    out << "count " << count << "\n";
    for (const auto& f : files) out << f.size << " " << f.name << "\n";
    return 0;
  }

  if (action == "read") {
    std::vector<hostsim::StoredFile> files;
    if (listAll(files, -1) < 0) return NoAnswer(waitMs, "the file list");
    const auto found = std::find_if(files.begin(), files.end(), [&](const hostsim::StoredFile& f) {
      return f.name == rest[0];
    });
    if (found == files.end()) {
      err << rest[0] << " is not listed\n";
      return 1;
    }
    const uint32_t total = std::max<uint32_t>(1, (found->size + 1023) / 1024);
    QByteArray content;
    for (uint32_t i = 0; i < total; ++i) {
      QByteArray answer;
      if (!ask(0x63, hostsim::FileReadData(total, i, rest[0]), answer) || answer.size() < 6)
        return NoAnswer(waitMs, QString("block %1").arg(i));
      content += answer.mid(6);
    }
    QFile target(rest[1]);
    if (!target.open(QIODevice::WriteOnly)) return 1;
    target.write(content.left(found->size));
    out << "read " << rest[0] << ": " << found->size << " bytes\n";
    return 0;
  }

  // delete
  QByteArray answer;
  if (!ask(0x64, hostsim::FileDeleteData(rest), answer) || answer.size() != 1)
    return NoAnswer(waitMs, "the delete");
  out << "delete answered " << static_cast<int>(static_cast<uint8_t>(answer[0])) << "\n";
  return 0;
}

// host-sim: plays the host of the display.  Builds and reads link frames in both forms,
// with and without CRC, and talks to the display over TCP, UDP or a serial line.
//
//   host-sim encode CMD [HEX]            print the request frame
//   host-sim decode HEX                  read frames and window tokens from bytes
//   host-sim LINK send CMD [HEX]         send one request, print what comes back
//   host-sim LINK raw HEX                send bytes as they are, print what comes back
// LINK: --tcp HOST:PORT (the display listens) | --listen PORT (the display connects)
//       | --udp HOST:PORT [--bind PORT] | --serial DEVICE [--baud N]
// Options: --addr N, --crc, --stuffed, --no-reply, --expect N (items to wait for, default
// 1; 0 waits the whole time), --wait MS (default 3000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUdpSocket>
#include <memory>

#include "host_frame.h"

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

int Usage() {
  err << "usage: host-sim encode CMD [HEX] | decode HEX |\n"
         "       host-sim (--tcp H:P | --listen P | --udp H:P [--bind P] | --serial DEV [--baud "
         "N])\n"
         "                [--addr N] [--crc] [--stuffed] [--no-reply] [--expect N] [--wait MS]\n"
         "                (send CMD [HEX] | raw HEX)\n";
  return 2;
}

bool ParseNumber(const QString& text, int& value) {
  bool ok = false;
  value =
      text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 0);
  return ok;
}

bool ParseHex(const QString& text, QByteArray& bytes) {
  QString compact = text;
  compact.remove(' ');
  if (compact.size() % 2) return false;
  for (QChar c : compact)
    if (!QString("0123456789abcdefABCDEF").contains(c)) return false;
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);

  enum class Link { None, Tcp, Listen, Udp, Serial } link = Link::None;
  QString host, device;
  int port = 0, bindPort = 0, baud = 9600, expect = 1, waitMs = 3000, address = 1;
  hostsim::RequestOptions options;
  QStringList rest;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    auto next = [&](QString& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    QString v;
    if (a == "--tcp" || a == "--udp") {
      if (!next(v) || v.count(':') != 1 || !ParseNumber(v.section(':', 1), port)) return Usage();
      host = v.section(':', 0, 0);
      link = a == "--tcp" ? Link::Tcp : Link::Udp;
    } else if (a == "--listen") {
      if (!next(v) || !ParseNumber(v, port)) return Usage();
      link = Link::Listen;
    } else if (a == "--serial") {
      if (!next(device)) return Usage();
      link = Link::Serial;
    } else if (a == "--bind") {
      if (!next(v) || !ParseNumber(v, bindPort)) return Usage();
    } else if (a == "--baud") {
      if (!next(v) || !ParseNumber(v, baud)) return Usage();
    } else if (a == "--addr") {
      if (!next(v) || !ParseNumber(v, address) || address < 0 || address > 255) return Usage();
      options.address = static_cast<uint8_t>(address);
    } else if (a == "--expect") {
      if (!next(v) || !ParseNumber(v, expect)) return Usage();
    } else if (a == "--wait") {
      if (!next(v) || !ParseNumber(v, waitMs)) return Usage();
    } else if (a == "--crc") {
      options.crc = true;
    } else if (a == "--stuffed") {
      options.stuffed = true;
    } else if (a == "--no-reply") {
      options.noReply = true;
    } else {
      rest << a;
    }
  }
  if (rest.isEmpty()) return Usage();
  const QString action = rest.takeFirst();

  QByteArray payload;
  if (action == "decode") {
    if (rest.isEmpty() || !ParseHex(rest.join(' '), payload)) return Usage();
    int seen = 0;
    Print(payload, seen);
    if (!payload.isEmpty()) out << "incomplete [" << payload.toHex(' ').toUpper() << "]\n";
    return 0;
  }
  if (action == "encode" || action == "send") {
    int command = 0;
    QByteArray data;
    if (rest.isEmpty() || !ParseNumber(rest.takeFirst(), command) || command < 0 || command > 255)
      return Usage();
    if (!rest.isEmpty() && !ParseHex(rest.join(' '), data)) return Usage();
    payload = hostsim::BuildRequest(static_cast<uint8_t>(command), data, options);
    if (action == "encode") {
      out << payload.toHex(' ').toUpper() << "\n";
      return 0;
    }
  } else if (action == "raw") {
    if (rest.isEmpty() || !ParseHex(rest.join(' '), payload)) return Usage();
  } else {
    return Usage();
  }

  // Open the link.
  std::unique_ptr<QIODevice> stream;
  std::unique_ptr<QTcpServer> server;
  std::unique_ptr<QUdpSocket> udp;
  QHostAddress udpHost;
  switch (link) {
    case Link::None:
      return Usage();
    case Link::Tcp: {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(host, static_cast<quint16>(port));
      if (!socket->waitForConnected(waitMs)) {
        err << "connect " << host << ":" << port << " failed: " << socket->errorString() << "\n";
        return 1;
      }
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
      stream.reset(server->nextPendingConnection());
      stream->setParent(nullptr);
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

  out << "sent [" << payload.toHex(' ').toUpper() << "]\n";
  if (udp) {
    udp->writeDatagram(payload, udpHost, static_cast<quint16>(port));
  } else {
    stream->write(payload);
    stream->waitForBytesWritten(waitMs);
  }

  QByteArray received;
  int seen = 0;
  QElapsedTimer timer;
  timer.start();
  while ((expect <= 0 || seen < expect) && timer.elapsed() < waitMs) {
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
    Print(received, seen);
  }
  if (!received.isEmpty()) out << "incomplete [" << received.toHex(' ').toUpper() << "]\n";
  return expect > 0 && seen < expect ? 3 : 0;
}

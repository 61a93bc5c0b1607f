#pragma once
// The far ends of the real program's links in the end-to-end tests: a board on a
// pseudo-terminal that leaves one frame code unanswered, by default the display's
// board-parameters frame (so the host's 0x49 command waits for it), and the host's end of each
// host link kind.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <memory>
#include <string>

#include "e2e_support.h"
#include "hostlink/frame_codec.h"
#include "platform/pty_pair.h"

namespace e2e {

constexpr uint8_t kBoardParameters = 0x1B;
constexpr uint8_t kBoardReadCds = 0x19;
// The wait for the board's answer, ms: ten minutes, far longer than a test waits for the
// program to end after the signal, so an end that came only with the wait's end fails.
constexpr int kBoardWaitMs = 600000;
static_assert(kToolMs * 4 <= kBoardWaitMs, "the end after SIGTERM is judged well before the wait");

// Board parameters: seven data bytes.
inline const QByteArray kParametersCommand = QByteArray::fromHex(
    "100201000849"
    "00000000000000"
    "1003");

// Light-sensor reading: one data byte 0.  Its handler logs its outcome after the board's wait.
inline const QByteArray kReadCdsCommand = QByteArray::fromHex(
    "100201000269"
    "00"
    "1003");

// The board: answers each frame the display sends with a frame of the same code, except the
// frames of code `silentOn`, which it only notes.
class SilentBoard {
 public:
  explicit SilentBoard(PtyPair& pty, uint8_t silentOn = kBoardParameters)
      : pty_(pty), silentOn_(silentOn) {}
  // Reads what the display sent and answers it; true once a frame of the silent code came.
  bool Serve() {
    in_ += pty_.ReadAvailable();
    for (size_t at = in_.find("\x10\x02"); at != std::string::npos && at + 5 < in_.size();
         at = in_.find("\x10\x02")) {
      const auto code = static_cast<uint8_t>(in_[at + 5]);
      in_.erase(0, at + 6);
      if (code == silentOn_) {
        silentSeen_ = true;
        continue;
      }
      const uint8_t status = 0;
      pty_.Write(BuildLinkFrame(0, code, &status, 1, false, false).toStdString());
    }
    return silentSeen_;
  }

 private:
  PtyPair& pty_;
  const uint8_t silentOn_;
  std::string in_;
  bool silentSeen_ = false;
};

enum class Link { Server, Client, Udp };

inline std::string LinkName(Link link) {
  switch (link) {
    case Link::Server:
      return "TcpServerLink";
    case Link::Client:
      return "TcpClientLink";
    case Link::Udp:
    default:
      return "UdpLink";
  }
}

inline std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
  return LinkName(info.param);
}
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

// The host's end of one link kind.
class Host {
 public:
  virtual ~Host() = default;
  virtual QString Settings() const = 0;
  // Connected and able to send; polls while the program starts.
  virtual bool Connect() = 0;
  virtual bool Send(const QByteArray& bytes) = 0;
};

class ServerLinkHost : public Host {
 public:
  QString Settings() const override { return QString(); }  // the folder's own: ComKind=2
  bool Connect() override {
    return PollUntil(kStartMs, [&] {
      socket_.abort();
      socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      return socket_.waitForConnected(500);
    });
  }
  bool Send(const QByteArray& bytes) override {
    return socket_.write(bytes) == bytes.size() && socket_.waitForBytesWritten(5000);
  }
  int port = FreePort();

 private:
  QTcpSocket socket_;
};

class ClientLinkHost : public Host {
 public:
  ClientLinkHost() { listener_.listen(QHostAddress::LocalHost, 0); }
  QString Settings() const override {
    return QString("ComKind=1\r\nIPAddress=127.0.0.1\r\nDDNS=0\r\nServerPort=%1\r\n")
        .arg(listener_.serverPort());
  }
  bool Connect() override {
    if (!listener_.waitForNewConnection(kStartMs)) return false;
    socket_.reset(listener_.nextPendingConnection());
    return socket_ != nullptr;
  }
  bool Send(const QByteArray& bytes) override {
    return socket_->write(bytes) == bytes.size() && socket_->waitForBytesWritten(5000);
  }

 private:
  QTcpServer listener_;
  std::unique_ptr<QTcpSocket> socket_;
};

class UdpLinkHost : public Host {
 public:
  UdpLinkHost() { socket_.bind(QHostAddress::LocalHost, 0); }
  QString Settings() const override {
    return QString(
               "ComKind=3\r\nUDPIPAddress=127.0.0.1\r\nMain_DSP_PORT=%1\r\nMain_SRC_PORT=%2\r\n")
        .arg(displayPort_)
        .arg(socket_.localPort());
  }
  // The display is bound once it answers a link test.
  bool Connect() override {
    const QByteArray linkTest = QByteArray::fromHex("10020100026A301003");
    return PollUntil(kStartMs, [&] {
      Send(linkTest);
      return socket_.waitForReadyRead(500);
    });
  }
  bool Send(const QByteArray& bytes) override {
    return socket_.writeDatagram(bytes, QHostAddress::LocalHost,
                                 static_cast<quint16>(displayPort_)) == bytes.size();
  }

 private:
  QUdpSocket socket_;
  int displayPort_ = FreePort();
};

inline std::unique_ptr<Host> MakeHost(Link link) {
  switch (link) {
    case Link::Server:
      return std::make_unique<ServerLinkHost>();
    case Link::Client:
      return std::make_unique<ClientLinkHost>();
    case Link::Udp:
    default:
      return std::make_unique<UdpLinkHost>();
  }
}

}  // namespace e2e

#pragma once
// Several hosts on the display's TCP server link at once, each on its own real loopback
// connection: a fixture that opens the link, connects hosts and collects what each receives
// while the display's events run in the test's thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/loopback_host.h"
#include "link_test_support.h"
#include "platform/server_socket.h"
#include "temp_app_dir.h"

namespace several_hosts {

constexpr int kWaitMs = 20000;  // a loaded machine answers well within this
constexpr int kQuietMs = 300;   // how long an answer that must not come is waited for

inline std::string Hex(const QByteArray& bytes) {
  return bytes.isEmpty() ? "(nothing)" : bytes.toHex(' ').toStdString();
}

// The display's generic reply to `command`: status "received".
inline QByteArray GenericReply(uint8_t command) {
  return HostFrame(command, QByteArray(1, '\x03'));
}

}  // namespace several_hosts

class SeveralHosts : public ::testing::Test {
 protected:
  // A host's socket and every byte it has received so far.
  struct Host {
    QTcpSocket socket;
    QByteArray got;
  };

  void SetUp() override {
    form->Language = FLanguage::BuiltIn(false);  // English log texts
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    for (const auto& host : hosts) host->socket.abort();
    CloseForm(form);
  }

  // Connects a new host; nullptr unless the display has taken its connection.  It sends
  // nothing: whatever comes to it is collected in its `got`.
  Host* Connect() {
    hosts.push_back(std::make_unique<Host>());
    Host* host = hosts.back().get();
    QObject::connect(&host->socket, &QIODevice::readyRead, &host->socket,
                     [host] { host->got += host->socket.readAll(); });
    const int before = form->ServerSocket1->ActiveConnections();
    host->socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    const bool taken = host->socket.waitForConnected(5000) &&
                       PumpUntil([&] { return form->ServerSocket1->ActiveConnections() > before; });
    return taken ? host : nullptr;
  }
  static void Send(Host& host, uint8_t command, const QByteArray& data) {
    host.socket.write(HostFrame(command, data));
    host.socket.flush();
  }
  // Waits until `host` has received `count` bytes in all.
  static bool Received(const Host& host, qsizetype count) {
    return PumpUntil([&] { return host.got.size() >= count; }, several_hosts::kWaitMs);
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  int port = 0;
  std::vector<std::unique_ptr<Host>> hosts;
};

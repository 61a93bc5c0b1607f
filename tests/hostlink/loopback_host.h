#pragma once
// A host on a real loopback connection to the display's TCP server link: the link opened on a
// free port of the test's own, client sockets connected to it, frames written and the answers
// collected while the display's events run in the test's thread.
#include <QTcpSocket>
#include <cstdint>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "link_test_support.h"
#include "platform/pty_pair.h"

// A host frame to address 1 with its length in the header (not stuffed), `crc` adding the CRC.
inline QByteArray HostFrame(uint8_t command, const QByteArray& data, bool crc = false) {
  return BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<int>(data.size()), crc, false);
}

// Opens the TCP server link of `form` on a free port; the port, or 0 when it did not open.
inline int OpenServerLink(TFormMain& form) {
  const int port = FreeTcpPort();
  form.Setup.ComKind = LinkServerSocket;
  return form.OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0) == 1 ? port : 0;
}

// Connects `client` to the display's server link on `port`; true once the display has taken
// this connection as its reply target (the newest connection is).
inline bool ConnectHost(TFormMain& form, QTcpSocket& client, int port) {
  client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return client.waitForConnected(5000) && PumpUntil([&] {
           return form.ServerClientSocket &&
                  form.ServerClientSocket->peerPort() == client.localPort();
         });
}

// Writes `bytes` on `client` and collects what comes back until `count` bytes came or 5 s
// passed; with `quietMs`, then waits that long more for anything that must not follow.
inline QByteArray AskHost(QTcpSocket& client, const QByteArray& bytes, int count, int quietMs = 0) {
  client.write(bytes);
  client.flush();
  QByteArray got;
  PumpUntil([&] {
    got += client.readAll();
    return got.size() >= count;
  });
  if (quietMs > 0) PumpUntil([] { return false; }, quietMs);
  return got + client.readAll();
}

// The host simulator against a display whose TCP server link is wired by hand.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "hostlink/host_sim_run.h"
#include "temp_app_dir.h"

namespace {

// The CRC frame's length byte is 04: the command, one data byte and the two CRC bytes (98 51) that
// sit before the closing 10 03.
TEST(HostSim, EncodesAndDecodesBothForms) {
  QProcess p;
  p.start(kHostSim, {"encode", "0x41", "01", "--crc"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.readAllStandardOutput(), "10 02 01 40 04 41 01 98 51 10 03\n");
  // The bytes after the frame's closing 10 03 are reported on a line of their own as a token with
  // its window, not as part of the frame.
  p.start(kHostSim, {"decode", "10 02 00 C0 00 47 80 31 10 10 10 10 10 03 51 4E 54 04"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.readAllStandardOutput(),
            "frame addr=00 cmd=47 flags=C0 crc=ok stuffed data=80 31  "
            "[10 02 00 C0 00 47 80 31 10 10 10 10 10 03]\n"
            "token window=4  [51 4E 54 04]\n");
}

// A command code is hex however it is written, as the help and the replies write codes.
TEST(HostSim, CommandCodesAreHex) {
  // Every spelling is read as hex, so "45" stays 45 rather than becoming 2D, and "a" gives 0A.
  const std::pair<const char*, const char*> cases[] = {
      {"45", "10 02 01 00 01 45 10 03\n"},
      {"0x45", "10 02 01 00 01 45 10 03\n"},
      {"0X2d", "10 02 01 00 01 2D 10 03\n"},
      {"a", "10 02 01 00 01 0A 10 03\n"},
  };
  // A fresh process for each case; the code is streamed into the failure message so the failing
  // spelling shows.
  for (const auto& [code, frame] : cases) {
    QProcess p;
    p.start(kHostSim, {"encode", code});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), frame) << code;
  }
}

// The display's server link is a plain QTcpServer whose received bytes go straight into
// ReceiveHostData.
TEST(HostSim, TalksToTheDisplayOverTcp) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.ComKind = LinkServerSocket;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    form->ServerClientSocket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, [&form, socket] {
      const QByteArray bytes = socket->readAll();
      form->ReceiveHostData(static_cast<int>(bytes.size()),
                            reinterpret_cast<const uint8_t*>(bytes.constData()));
    });
  });
  const QString target = QString("127.0.0.1:%1").arg(server.serverPort());

  // With no options the reply is expected at address 01 with no CRC, and its data byte 03 is the
  // generic reply.
  EXPECT_TRUE(RunHostSim({"--tcp", target, "send", "0x6A", "30"})
                  .output.contains("frame addr=01 cmd=6A flags=00 crc=none data=03  "
                                   "[10 02 01 00 02 6A 03 10 03]"));
  // "--addr 16" comes back as addr=10, so the address is taken in decimal while the output writes
  // hex; the reply keeps the CRC and stuffed form, flags C0.
  EXPECT_TRUE(RunHostSim({"--tcp", target, "--addr", "16", "--crc", "--stuffed", "send", "0x47"})
                  .output.contains("frame addr=10 cmd=47 flags=C0 crc=ok stuffed data=03"));
}

}  // namespace

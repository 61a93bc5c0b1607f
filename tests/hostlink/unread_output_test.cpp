// A host that never reads its replies must not make the display's memory grow: output a peer
// has not taken is bounded per link.  Real parts: loopback TCP clients and a pseudo-terminal.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/client_socket.h"
#include "platform/com_port.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

constexpr qint64 kBound = 1 << 20;          // the display's limit of unsent output per link
constexpr int kStoredFileSize = 64 * 1024;  // 64 read blocks of 1,024 bytes
constexpr int kMaxRequests = 40000;         // about 40 MiB of replies: far past any buffer

// A read request of block `index` of the stored file; block 0 names it.
QByteArray ReadRequest(uint32_t index) {
  // The declared total is 64 blocks; only block 0 carries the file's name.
  const QByteArray d = host::FileRead(kStoredFileSize / 1024, index, "big.bin");
  return BuildLinkFrame(1, CmdFileRead, reinterpret_cast<const uint8_t*>(d.constData()),
                        static_cast<int>(d.size()), false, false);
}

// glibc's count of heap bytes in use, used to see whether queued output is freed.
size_t HeapInUse() {
  return mallinfo2().uordblks;
}

bool Logged(const TFormMain& form, const std::string& text) {
  for (const std::string& line : LogTexts(form)) {
    // A substring match, so a log line may carry more text after the searched phrase.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class UnreadOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.CommWaitingTime = 5000;
    // Every read request targets this 64 KiB file, so each one is answered with a full block.
    app.write("Data/Image/big.bin", std::string(kStoredFileSize, 'x'));
  }
  void TearDown() override { form->CloseAllLinks(); }

  TempAppDir app;
  std::unique_ptr<TFormMain> form = app.makeForm();
};

TEST_F(UnreadOutput, ServerDropsAClientThatNeverReadsAndKeepsServingTheOthers) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);

  QTcpSocket polite, greedy;
  polite.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
  // The field holds the latest accepted client. It is cleared so that the next wait sees the
  // greedy connection and not the polite one.
  form->ServerClientSocket = nullptr;
  greedy.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
  // Small system buffers on both sides, so the display's own queue is what fills.
  form->ServerClientSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
  greedy.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  QTcpSocket* greedyOnDisplay = form->ServerClientSocket;
  // The QPointer becomes null once the display deletes its socket, and the loop uses that as the
  // sign the client was dropped.
  QPointer<QTcpSocket> watch(greedyOnDisplay);
  // Events are pumped briefly so the connection setup is finished before the heap baseline is
  // taken.
  PumpUntil([] { return false; }, 50);
  const size_t heapBefore = HeapInUse();

  qint64 mostUnsent = 0;
  int politeAnswers = 0;
  int sent = 0;
  while (watch && sent < kMaxRequests) {
    QByteArray batch;
    // sent % 64 runs through blocks 0 to 63, all inside the file. Block 0, which names the file,
    // comes every 64th request.
    for (int i = 0; i < 50; ++i, ++sent) batch += ReadRequest(static_cast<uint32_t>(sent % 64));
    greedy.write(batch);
    greedy.flush();
    for (int i = 0; i < 20 && watch; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      // The peak of bytes the display has queued on the greedy socket must stay within the bound.
      if (watch) mostUnsent = std::max(mostUnsent, watch->bytesToWrite());
    }
    // The well-behaved client is answered all the while.
    if (sent % 1000 == 0) {
      QByteArray reply;
      polite.write(kLinkTest.data(), kLinkTest.size());
      polite.flush();
      PumpUntil([&] {
        reply += polite.readAll();
        return reply.size() >= static_cast<qsizetype>(kLinkTestReply.size());
      });
      if (reply.toStdString() == kLinkTestReply) ++politeAnswers;
    }
  }
  EXPECT_FALSE(watch) << "the client that never reads was never dropped";
  EXPECT_LE(mostUnsent, kBound);
  EXPECT_TRUE(Logged(*form, "TCP server link: the host takes no replies"));
  EXPECT_GE(politeAnswers, 1);

  // After the client is gone its output is freed.
  PumpUntil([] { return false; }, 100);
  // 256 KiB of slack allows for ordinary heap growth outside the dropped client's queue.
  EXPECT_LT(HeapInUse(), heapBefore + 256 * 1024)
      << "heap in use before " << heapBefore << ", after " << HeapInUse();

  QByteArray reply;
  polite.write(kLinkTest.data(), kLinkTest.size());
  EXPECT_TRUE(PumpUntil([&] {
    reply += polite.readAll();
    return reply.size() >= static_cast<qsizetype>(kLinkTestReply.size());
  }));
  EXPECT_EQ(reply.toStdString(), kLinkTestReply);
}

TEST_F(UnreadOutput, ClientLinkClosesAConnectionToAHostThatNeverReads) {
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  form->Setup.ComKind = LinkClientSocket;
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = host.serverPort();
  // 1 means the client link opened.
  ASSERT_EQ(form->OpenHostLinkFromSettings(), 1);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingConnections(); }));
  QTcpSocket* peer = host.nextPendingConnection();
  peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  QPointer<QTcpSocket> watch(peer);
  // Deleting the peer on disconnect nulls the watch, so the loop ends once the display closes the
  // connection.
  QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
  qint64 mostUnsent = 0;
  for (int sent = 0; sent < kMaxRequests && watch;) {
    QByteArray batch;
    for (int i = 0; i < 50; ++i, ++sent) batch += ReadRequest(static_cast<uint32_t>(sent % 64));
    peer->write(batch);
    peer->flush();
    for (int i = 0; i < 20 && watch; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      // The client link's own queue of unsent bytes, sampled after each pass of events.
      mostUnsent = std::max(mostUnsent, form->ClientSocket1->Unsent());
    }
  }
  EXPECT_FALSE(watch) << "the connection to the host that never reads was never closed";
  EXPECT_LE(mostUnsent, kBound);
  EXPECT_TRUE(Logged(*form, "TCP client link: the host takes no replies"));
}

TEST_F(UnreadOutput, SerialLineDropsOutputNobodyTakesWithOneLogLine) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  form->Setup.ComKind = LinkComPort1;
  ASSERT_EQ(form->OpenHostLink(LinkComPort1, QStringToCp949(pty.SlavePath()), 6, 0, 0, "", 0, 0),
            1);
  // Only log lines written after the link opened are counted.
  const int logLines = static_cast<int>(LogTexts(*form).size());
  qint64 mostUnsent = 0;
  // The test never reads the master end: the line's output piles up.
  for (int sent = 0; sent < 3000; ++sent) {
    const QByteArray frame = ReadRequest(static_cast<uint32_t>(sent % 64));
    pty.Write(frame.toStdString());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    mostUnsent = std::max(mostUnsent, form->ComPort1->Unsent());
  }
  EXPECT_LE(mostUnsent, kBound);
  int dropLines = 0;
  const auto texts = LogTexts(*form);
  for (size_t i = static_cast<size_t>(logLines); i < texts.size(); ++i) {
    if (texts[i].find("Host serial line: nothing takes the output") != std::string::npos)
      ++dropLines;
  }
  // The output is dropped over and over, but only one log line says so.
  EXPECT_EQ(dropLines, 1);
}

}  // namespace

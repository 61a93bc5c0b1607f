// Replies written straight to a TCP socket: over a real loopback connection, what the kernel
// does not take at once waits in the socket's queue and everything arrives in order.
#include "platform/socket_tuning.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>

namespace {

class LoopbackPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(writer.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    reader.reset(server.nextPendingConnection());
    ASSERT_TRUE(reader);
  }

  // Reads until `count` bytes came or 120 s passed, letting the writer push out its queue (32 MiB
  // through loopback in 10-ms turns takes long on a machine loaded with other tests).
  QByteArray ReadAll(qsizetype count) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < 120000) {
      writer.flush();
      QCoreApplication::processEvents();
      reader->waitForReadyRead(10);
      got += reader->readAll();
    }
    return got;
  }

  QTcpServer server;
  QTcpSocket writer;
  std::unique_ptr<QTcpSocket> reader;
};

TEST_F(LoopbackPair, WhatTheKernelDoesNotTakeIsQueuedAndAllArrivesInOrder) {
  // More than the kernel's buffers hold while nobody reads.
  QByteArray big(32 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(WriteFrames(writer, big.constData(), big.size()), big.size());
  EXPECT_GT(writer.bytesToWrite(), 0);  // the part the kernel did not take
  // A later reply goes behind the queue, not past it.
  EXPECT_EQ(WriteFrames(writer, "tail", 4), 4);
  const QByteArray got = ReadAll(big.size() + 4);
  ASSERT_EQ(got.size(), big.size() + 4);
  EXPECT_TRUE(got == big + "tail");
}

TEST_F(LoopbackPair, AMarkTellsWhetherASocketWasWrittenSince) {
  const uint64_t before = WriteMark();
  EXPECT_FALSE(WroteSince(writer, before));
  EXPECT_EQ(WriteFrames(writer, "\x10\x02", 2), 2);
  EXPECT_TRUE(WroteSince(writer, before));
  EXPECT_FALSE(WroteSince(*reader, before));
  const uint64_t after = WriteMark();
  EXPECT_FALSE(WroteSince(writer, after));
  EXPECT_EQ(WriteFrames(*reader, "\x10\x03", 2), 2);
  EXPECT_FALSE(WroteSince(writer, after));  // the last write went to the other socket
  EXPECT_EQ(ReadAll(2), QByteArray("\x10\x02"));
}

TEST_F(LoopbackPair, NothingToWriteIsNoWrite) {
  const uint64_t before = WriteMark();
  EXPECT_EQ(WriteFrames(writer, "", 0), 0);
  EXPECT_EQ(WriteFrames(writer, "x", -1), -1);
  EXPECT_FALSE(WroteSince(writer, before));
}

// Reads ReadArrived until it gives something or 5 s passed, without the event loop (which
// would move the bytes into the socket's own buffer).
QByteArray ArrivedWithin5s(QTcpSocket& socket) {
  char buffer[64];
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000) {
    const qint64 n = ReadArrived(socket, buffer, sizeof buffer);
    if (n > 0) return QByteArray(buffer, n);
    QThread::msleep(2);
  }
  return {};
}

TEST_F(LoopbackPair, ReadArrivedTakesOnlyWhatTheSocketsOwnBufferDoesNotHold) {
  char buffer[64];
  EXPECT_EQ(ReadArrived(*reader, buffer, sizeof buffer), 0);  // nothing has arrived
  writer.write("abc");
  writer.flush();
  EXPECT_EQ(ArrivedWithin5s(*reader), "abc");
  // Bytes in the socket's own buffer come first: nothing behind them is taken.
  writer.write("12345");
  writer.flush();
  ASSERT_TRUE(reader->waitForReadyRead(5000));
  writer.write("678");
  writer.flush();
  QThread::msleep(50);
  EXPECT_EQ(ReadArrived(*reader, buffer, sizeof buffer), 0);
  EXPECT_EQ(reader->read(5), "12345");
  EXPECT_EQ(ArrivedWithin5s(*reader), "678");
  // The end of the stream is left to the socket, which still reports it.
  writer.disconnectFromHost();
  QThread::msleep(50);
  EXPECT_EQ(ReadArrived(*reader, buffer, sizeof buffer), 0);
  EXPECT_TRUE(reader->state() == QAbstractSocket::UnconnectedState ||
              reader->waitForDisconnected(5000));
}

}  // namespace

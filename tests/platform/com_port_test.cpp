#include "platform/com_port.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "pty_pair.h"

namespace {

TEST(TComPortTest, ReadsAndWritesThroughPseudoTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TComPort port;
  port.Port = pty.SlavePath();
  port.BaudRate = 115200;
  std::string received;
  port.OnRxChar = [&](int count) {
    std::string chunk(static_cast<size_t>(count), '\0');
    const int got = port.Read(reinterpret_cast<uint8_t*>(chunk.data()), count);
    received += chunk.substr(0, static_cast<size_t>(got));
  };
  ASSERT_TRUE(port.Open());
  EXPECT_TRUE(port.IsOpen());

  pty.Write(std::string("\x10\x02\x00\x00\x02\x12\x00\x10\x03", 9));
  EXPECT_TRUE(PumpUntil([&] { return received.size() == 9; }));
  EXPECT_EQ(received, std::string("\x10\x02\x00\x00\x02\x12\x00\x10\x03", 9));

  const uint8_t out[] = {0x10, 0x10, 0x00, 0xFF};
  EXPECT_EQ(port.Write(out, 4), 4);
  std::string echoed;
  EXPECT_TRUE(PumpUntil([&] {
    echoed += pty.ReadAvailable();
    return echoed.size() == 4;
  }));
  EXPECT_EQ(echoed, std::string("\x10\x10\x00\xFF", 4));

  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Write(out, 4), -1);
}

// A pseudo-terminal refuses DTR and RTS levels; the port is open all the same, and the modes
// a Linux line lacks are named, not failed on.
// A lock left for a terminal's number by a process that looks alive refuses the port; the
// test pair removes it, as it does for every terminal it makes.
TEST(TComPortTest, ALockLeftForATerminalJustMadeIsRemoved) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  {
    // As the serial library writes one: a PID that is alive, its program, this machine.
    QFile left(QString::fromStdString(PtyPair::LockPath(pty.SlavePath())));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
    left.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
               QSysInfo::machineHostName().toUtf8() + '\n');
  }
  TComPort port;
  port.Port = pty.SlavePath();
  EXPECT_FALSE(port.Open());
  PtyPair::RemoveLeftLock(pty.SlavePath());
  EXPECT_TRUE(port.Open());
}

TEST(TComPortTest, LineModesNeverFailAnOpen) {
  struct Case {
    TDTRFlowControl dtr;
    TRTSFlowControl rts;
    const char* leftOut;
  };
  const Case cases[] = {
      {TDTRFlowControl::Enable, TRTSFlowControl::Enable, ""},
      {TDTRFlowControl::Disable, TRTSFlowControl::Handshake, ""},
      {TDTRFlowControl::Handshake, TRTSFlowControl::Disable, "DTR flow control"},
      {TDTRFlowControl::Handshake, TRTSFlowControl::Toggle, "DTR flow control, RTS toggle"},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    port.Port = pty.SlavePath();
    port.DTR = c.dtr;
    port.RTS = c.rts;
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.LeftOutModes(), c.leftOut);
  }
}

TEST(TComPortTest, MissingDeviceFailsToOpen) {
  TComPort port;
  port.Port = "/dev/zebl-no-such-line";
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.IsOpen());
  port.Port.clear();
  EXPECT_FALSE(port.Open());
}

}  // namespace

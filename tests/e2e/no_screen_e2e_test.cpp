// The real program started with no screen named, as a service manager or ssh starts it: no
// DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM.  build/zebl-display runs from a copy in a
// temporary folder with the TCP server link; it must choose the offscreen platform itself, say
// so in one line on standard error, answer a host, and end in order with status 0 on SIGTERM.
// A platform named in the environment or on the command line is taken as it is, without the
// line.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <string>

#include "core/command_line.h"
#include "e2e_support.h"
#include "hostlink/link_test_frame.h"

namespace {

struct ScreenCase {
  const char* name;
  // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM in the program's environment: removed where
  // null, else set to this (an empty value names nothing either).
  const char* screenVariables[3];
  QStringList args;
  bool choosesOffscreen;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

const char* const kScreenVariableNames[3] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

const ScreenCase kScreenCases[] = {
    {"NothingNamed", {nullptr, nullptr, nullptr}, {}, true},
    {"AllEmpty", {"", "", ""}, {}, true},
    {"PlatformInTheEnvironment", {nullptr, nullptr, "offscreen"}, {}, false},
    {"PlatformOnTheCommandLine", {nullptr, nullptr, nullptr}, {"-platform", "offscreen"}, false},
};

class NoScreenNamed : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(NoScreenNamed, ServesAHostAndEndsInOrderOnSigterm) {
  const ScreenCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime;
  const int port = e2e::FreePort();
  const QString error = e2e::MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QProcessEnvironment env = e2e::OffscreenEnvironment(runtime.path());
  for (int i = 0; i < 3; ++i) {
    if (c.screenVariables[i])
      env.insert(kScreenVariableNames[i], c.screenVariables[i]);
    else
      env.remove(kScreenVariableNames[i]);
  }
  e2e::Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->start(dir.path() + "/zebl-display", c.args);
  ASSERT_TRUE(program->waitForStarted());
  // The process's end is noticed in a wait on it.
  const auto stopped = [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(10);
  };
  const auto said = [&] { return program->readAllStandardError().toStdString(); };

  // Up once it answers a link test on its server port.
  QTcpSocket host;
  ASSERT_TRUE(e2e::PollUntil(e2e::kStartMs, [&] {
    if (stopped()) return true;
    host.abort();
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return host.waitForConnected(500);
  }));
  ASSERT_FALSE(stopped()) << "the program ended without serving: " << said();
  ASSERT_EQ(host.write(kLinkTestBytes), kLinkTestBytes.size());
  ASSERT_TRUE(host.waitForBytesWritten(5000));
  QByteArray got;
  EXPECT_TRUE(e2e::PollUntil(e2e::kStartMs, [&] {
    host.waitForReadyRead(50);
    got += host.readAll();
    return got.contains(kLinkTestReplyBytes) || stopped();
  }));
  EXPECT_TRUE(got.contains(kLinkTestReplyBytes)) << "answered " << got.toHex().toStdString();

  program->terminate();
  ASSERT_TRUE(e2e::PollUntil(e2e::kStartMs, [&] { return program->waitForFinished(50); }))
      << "the program did not end";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "the program was killed";
  EXPECT_EQ(program->exitCode(), 0);
  const QString missing = e2e::ExitSaved(dir.path());
  EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  const std::string text = said();
  size_t lines = 0;
  for (size_t at = text.find(kOffscreenLine); at != std::string::npos;
       at = text.find(kOffscreenLine, at + 1))
    ++lines;
  EXPECT_EQ(lines, c.choosesOffscreen ? 1u : 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoScreenNamed, ::testing::ValuesIn(kScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

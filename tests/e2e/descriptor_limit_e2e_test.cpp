// The TCP server link at the descriptor limit, on the real program: build/zebl-display runs
// from a copy in a temporary folder (offscreen) with ComKind 2; once it answers a host, its
// limit of open files is lowered to what it holds plus a few, and more hosts connect than fit.
// Accepting must pause with one red line instead of failing without end (a core spent, nothing
// said), the hosts already connected stay answered, and a host that leaves makes room for one
// that waits.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "e2e_support.h"
#include "hostlink/link_test_frame.h"

namespace {

using namespace e2e;

// Descriptors left free above what the display holds, and the hosts that then connect: more
// than fit, with room to spare should the display hold one descriptor fewer later.
constexpr int kRoom = 5;
constexpr int kHosts = 10;
// The window over which the processor time at the limit is measured, ms, and its bound: an
// idle display uses about nothing, one that retries its accept without end a whole core.
constexpr int kWindowMs = 3000;
constexpr double kMaxCoreShare = 0.3;

// The descriptors process `pid` holds open; -1 when they cannot be listed.
int OpenDescriptors(qint64 pid) {
  DIR* dir = ::opendir(QString("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// A host on the display's server link: what it has been sent back so far.
struct Host {
  QTcpSocket socket;
  QByteArray got;
  void Collect() {
    socket.waitForReadyRead(10);
    got += socket.readAll();
  }
  bool Answered() const { return got.contains(kLinkTestReplyBytes); }
  // Sends a link test; false when the connection is gone.
  bool Ask() {
    got.clear();
    return socket.write(kLinkTestBytes) == kLinkTestBytes.size() &&
           socket.waitForBytesWritten(5000);
  }
  bool Connect(int port) {
    socket.abort();
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(5000);
  }
};

class DescriptorLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
    ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
    const QString error = MakeProgramFolder(bin, dir_.path(), port_, 8, 4);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The sanitizer build checks every call through a polymorphic pointer; the first time it
    // meets an object it reads it through a pipe, which cannot be made at the descriptor
    // limit, and it then takes a sound object for a broken one.  That one check is left out
    // for a program run at its limit (the other tests keep it).
    QProcessEnvironment env = OffscreenEnvironment(runtime_.path());
    const QString suppressions = runtime_.filePath("ubsan-at-the-limit.supp");
    ASSERT_TRUE(WriteFile(suppressions, "vptr:*\n"));
    env.insert("UBSAN_OPTIONS", env.value("UBSAN_OPTIONS") + ":suppressions=" + suppressions);
    ASSERT_TRUE(StartProgram(program_, dir_.path(), env));
  }

  QByteArray Log() const { return LogText(dir_.path()); }

  QTemporaryDir dir_, runtime_;
  const int port_ = FreePort();
  Child program_;
};

TEST_F(DescriptorLimit, AcceptingPausesWithOneRedLineAndResumesWhenAHostLeaves) {
  // The display is up once it answers a first host (which stays connected throughout).
  Host first;
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return first.Connect(port_); }))
      << "the display never listened";
  ASSERT_TRUE(first.Ask());
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    first.Collect();
    return first.Answered();
  })) << "the first host was not answered";
  const qint64 pid = program_->processId();
  const int held = OpenDescriptors(pid);
  ASSERT_GT(held, 0);
  rlimit limit{};
  ASSERT_EQ(::prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(held + kRoom);
  ASSERT_EQ(::prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, &limit, nullptr), 0);

  // More hosts than fit; each asks at once.  Those that do not fit wait in the kernel's queue.
  std::vector<std::unique_ptr<Host>> hosts;
  for (int i = 0; i < kHosts; ++i) {
    hosts.push_back(std::make_unique<Host>());
    ASSERT_TRUE(hosts.back()->Connect(port_)) << "host " << i << " did not connect";
    ASSERT_TRUE(hosts.back()->Ask());
  }
  const auto collect = [&] {
    for (auto& host : hosts) host->Collect();
  };
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return OpenDescriptors(pid) >= held + kRoom; }))
      << "the display never reached its limit: " << OpenDescriptors(pid) << " of " << held + kRoom;

  // At the limit: the processor time over a few seconds, while the hosts taken are answered.
  const long long before = CpuTicks(pid);
  QElapsedTimer window;
  window.start();
  while (window.elapsed() < kWindowMs) collect();
  const long long used = CpuTicks(pid) - before;
  ASSERT_EQ(program_->state(), QProcess::Running);
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  EXPECT_LE(used, kMaxCoreShare * ticksPerSecond * kWindowMs / 1000)
      << used << " ticks of " << ticksPerSecond << " a second over " << kWindowMs << " ms";

  // One red line, however many tries failed since.
  const QByteArray paused =
      QString("Server PORT:%1 accept paused: too many open files").arg(port_).toLatin1();
  EXPECT_EQ(Log().count(paused), 1) << Log().right(2000).toStdString();

  // The hosts taken are answered; the others wait.
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    collect();
    return std::any_of(hosts.begin(), hosts.end(), [](const auto& h) { return h->Answered(); });
  })) << "no host was answered";
  std::vector<Host*> waiting;
  Host* taken = nullptr;
  for (auto& host : hosts) {
    if (!host->Answered())
      waiting.push_back(host.get());
    else if (!taken)
      taken = host.get();
  }
  ASSERT_FALSE(waiting.empty()) << "every host was taken: the limit did not bite";

  // A host connected before the limit is still answered.
  ASSERT_TRUE(first.Ask());
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    first.Collect();
    return first.Answered();
  })) << "a connected host went unanswered at the limit";

  // A host leaves: one that waited is taken and answered.
  taken->socket.abort();
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    for (Host* host : waiting) host->Collect();
    return std::any_of(waiting.begin(), waiting.end(), [](Host* h) { return h->Answered(); });
  })) << "no waiting host was answered after another left";
  EXPECT_EQ(program_->state(), QProcess::Running);
}

}  // namespace

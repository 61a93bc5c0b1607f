// The TCP server link at a low descriptor limit, on the real program: build/zebl-display runs
// from a copy in a temporary folder (offscreen) with ComKind 2 and a limit of open files set
// low in its own process before it starts (soft and hard alike, so its raise cannot help), and
// more hosts connect than fit.  It must say once in its log that the limit is low; accepting
// must pause with one red line while descriptors remain for the hosts connected, instead of
// failing without end (a core spent, nothing said); every host connected must still be able to
// upload and read at the same time; and a host that leaves makes room for those that wait.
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
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"

namespace {

using namespace e2e;

// The limit of open files the display starts with: room for a handful of hosts beside what the
// display holds itself (about 15 descriptors, more in the sanitizer build).
constexpr rlim_t kLimit = 64;
// Hosts that connect once the first is served: more than fit.
constexpr int kHosts = 24;
// Hosts that leave to make room for those that wait.
constexpr int kLeaving = 2;
// The window over which the processor time at the limit is measured, ms, and its bound: an
// idle display uses about nothing, one that retries its accept without end a whole core.
constexpr int kWindowMs = 2000;
constexpr double kMaxCoreShare = 0.3;
// A stored file's size: two blocks of an upload, and of a read.
constexpr int kFileBytes = 1500;

// The socket descriptors process `pid` holds; -1 when they cannot be listed.
int SocketDescriptors(qint64 pid) {
  const QString folder = QString("/proc/%1/fd").arg(pid);
  DIR* dir = ::opendir(folder.toLocal8Bit().constData());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    count += QFileInfo(folder + '/' + entry->d_name).symLinkTarget().contains("socket:[");
  }
  ::closedir(dir);
  return count;
}

QByteArray Frame(uint8_t command, const QByteArray& data) {
  return BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<int>(data.size()), false, false);
}

// The data of the display's answer to block `index` of a read: the index, the length, the bytes.
QByteArray ReadAnswer(uint32_t index, const QByteArray& bytes) {
  QByteArray head;
  host::PutLe(head, index, 4);
  host::PutLe(head, static_cast<uint32_t>(bytes.size()), 2);
  return head + bytes;
}

// A host on the display's server link: what it has been sent back so far.
struct Host {
  QTcpSocket socket;
  QByteArray got;
  void Collect() {
    socket.waitForReadyRead(10);
    got += socket.readAll();
  }
  bool Has(const QByteArray& bytes) const { return got.contains(bytes); }
  bool Answered() const { return Has(kLinkTestReplyBytes); }
  // Sends `bytes`; false when the connection is gone.
  bool Send(const QByteArray& bytes) {
    return socket.write(bytes) == bytes.size() && socket.waitForBytesWritten(5000);
  }
  bool Ask() {
    got.clear();
    return Send(kLinkTestBytes);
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
    // The limit is set in the display's own process, between fork and exec.
    program_->setChildProcessModifier([] {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const rlimit low{kLimit, kLimit};
      ::setrlimit(RLIMIT_NOFILE, &low);
    });
    ASSERT_TRUE(StartProgram(program_, dir_.path(), env));
  }

  QByteArray Log() const { return LogText(dir_.path()); }
  // Puts `content` into the picture folder under `name`: a stored file for the hosts to read.
  void WriteStoredFile(const QString& name, const QByteArray& content) {
    ASSERT_TRUE(WriteFile(dir_.filePath("Data/Image/" + name), content));
  }

  QTemporaryDir dir_, runtime_;
  const int port_ = FreePort();
  Child program_;
};

// Each host in `hosts` uploads a picture of its own and reads the stored file `readName`
// (`readContent`), the blocks of all hosts interleaved, so that every one holds an upload file
// and a read open at the same moment.  Empty when every block was answered and every picture
// stored whole, else what went wrong.
std::string UploadAndReadAtOnce(const std::vector<Host*>& hosts, const QString& folder,
                                const QString& readName, const QByteArray& readContent) {
  const QByteArray uploadAnswer = Frame(CmdImageBlock, QByteArray(1, '\x03'));
  std::vector<QByteArray> pictures;
  for (size_t i = 0; i < hosts.size(); ++i) {
    pictures.push_back(host::RandomBytes(kFileBytes, static_cast<uint32_t>(100 + i)));
    hosts[i]->got.clear();
  }
  const auto name = [](size_t i) { return QString("host%1.bmp").arg(i); };
  for (uint32_t block = 0; block < 2; ++block) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      const QByteArray bytes = pictures[i].mid(static_cast<int>(block) * 1024, 1024);
      if (!hosts[i]->Send(Frame(CmdImageBlock, host::ImageBlock(2, block, name(i), bytes))) ||
          !hosts[i]->Send(Frame(CmdFileRead, host::FileRead(2, block, readName))))
        return "host " + std::to_string(i) + " could not send block " + std::to_string(block);
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
      const QByteArray read =
          ReadAnswer(block, readContent.mid(static_cast<int>(block) * 1024, 1024));
      const bool answered = PollUntil(kStartMs, [&] {
        hosts[i]->Collect();
        return hosts[i]->got.count(uploadAnswer) > static_cast<qsizetype>(block) &&
               hosts[i]->Has(read);
      });
      if (!answered)
        return "host " + std::to_string(i) + " was not answered block " + std::to_string(block) +
               ": " + hosts[i]->got.toHex(' ').right(120).toStdString();
    }
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    QFile stored(folder + "/Data/Image/" + name(i));
    if (!stored.open(QIODevice::ReadOnly) || stored.readAll() != pictures[i])
      return "the picture of host " + std::to_string(i) + " was not stored whole";
  }
  return {};
}

TEST_F(DescriptorLimit, ConnectedHostsUploadAndReadWhileWaitingHostsAreTakenAsOthersGo) {
  const QByteArray stored = host::RandomBytes(kFileBytes, 7);
  WriteStoredFile("stored.bin", stored);
  // The display is up once it answers a first host, which stays connected throughout.
  Host first;
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return first.Connect(port_); }))
      << "the display never listened";
  ASSERT_TRUE(first.Ask());
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    first.Collect();
    return first.Answered();
  })) << "the first host was not answered";
  const qint64 pid = program_->processId();
  rlimit limit{};
  ASSERT_EQ(::prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, nullptr, &limit), 0);
  ASSERT_EQ(limit.rlim_cur, kLimit) << "the limit was not set in the child";
  // Said once, at the start.
  EXPECT_EQ(Log().count(QString("Descriptor limit %1 is low").arg(kLimit).toLatin1()), 1)
      << Log().right(2000).toStdString();
  const int socketsBefore = SocketDescriptors(pid);
  ASSERT_GT(socketsBefore, 0);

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
  const auto answered = [&] {
    return static_cast<int>(
        std::count_if(hosts.begin(), hosts.end(), [](const auto& h) { return h->Answered(); }));
  };
  // Accepting pauses with one red line, however many tries failed since.
  const QByteArray paused =
      QString("Server PORT:%1 accept paused: too many open files").arg(port_).toLatin1();
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return Log().contains(paused); }))
      << Log().right(2000).toStdString();
  // Every host taken (two socket descriptors each: its socket and the watch of its end) is
  // answered; the others wait.
  int taken = 0;
  ASSERT_TRUE(PollUntil(kStartMs,
                        [&] {
                          collect();
                          taken = (SocketDescriptors(pid) - socketsBefore) / 2;
                          return taken > 0 && answered() == taken;
                        }))
      << answered() << " answered of " << taken << " taken";
  ASSERT_LT(taken, kHosts) << "every host was taken: the limit did not bite";
  ASSERT_GE(taken, kLeaving + 1) << "too few hosts fit to test with";

  // Paused, the display does not spin: the processor time over a while.
  const long long before = CpuTicks(pid);
  QElapsedTimer window;
  window.start();
  while (window.elapsed() < kWindowMs) collect();
  const long long used = CpuTicks(pid) - before;
  ASSERT_EQ(program_->state(), QProcess::Running);
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  EXPECT_LE(used, kMaxCoreShare * ticksPerSecond * kWindowMs / 1000)
      << used << " ticks of " << ticksPerSecond << " a second over " << kWindowMs << " ms";
  EXPECT_EQ(Log().count(paused), 1) << Log().right(2000).toStdString();
  EXPECT_EQ(answered(), taken) << "a host was taken while descriptors were short";

  // Every host connected uploads and reads at once: all stored, all answered.
  std::vector<Host*> connected = {&first};
  std::vector<Host*> waiting;
  for (auto& host : hosts) (host->Answered() ? connected : waiting).push_back(host.get());
  const std::string failed = UploadAndReadAtOnce(connected, dir_.path(), "stored.bin", stored);
  EXPECT_TRUE(failed.empty()) << failed << "\n" << Log().right(3000).toStdString();
  EXPECT_FALSE(Log().contains("Too many open files")) << Log().right(3000).toStdString();

  // Hosts leave: as many that waited are taken and answered.
  for (int i = 1; i <= kLeaving; ++i) connected[static_cast<size_t>(i)]->socket.abort();
  const auto waitingAnswered = [&] {
    return static_cast<int>(
        std::count_if(waiting.begin(), waiting.end(), [](Host* h) { return h->Answered(); }));
  };
  EXPECT_TRUE(PollUntil(kStartMs,
                        [&] {
                          for (Host* host : waiting) host->Collect();
                          return waitingAnswered() >= kLeaving;
                        }))
      << waitingAnswered() << " of the hosts that waited were answered after " << kLeaving
      << " left";
  EXPECT_EQ(program_->state(), QProcess::Running);
}

}  // namespace

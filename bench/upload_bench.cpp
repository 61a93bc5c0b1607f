// Uploads as a new user runs them: build/zebl-display is started from a copy in a temporary
// folder with default settings (the log on, written to the day's log file) and its TCP server
// link, and a host in this process uploads a 16 MiB video in 1,024-byte blocks:
//  - block by block, each block answered by the generic reply;
//  - with a window of 8 blocks (set by the extended information request), one frame per write,
//    as a windowed host writes them;
// beside a plain socket copy of the same bytes.  Counters: the display's CPU time per KiB of
// payload (from /proc/PID/stat) and the wall time as a ratio of the raw copy's.
// Targets: at most 10 us of display CPU per KiB; at most 3 x the raw copy's wall time; the
// windowed upload no slower than block by block.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"

namespace {

constexpr int kFileSize = 16 * 1024 * 1024;
constexpr int kBlock = 1024;
constexpr int kBlocks = kFileSize / kBlock;
constexpr int kGenericReplySize = 9;  // 10 02 addr 00 02 cmd 03 10 03
constexpr int kTokenSize = 4;
constexpr int kWindow = 8;
constexpr uint8_t kInfoExtended = 0xF1;

double g_rawCopySeconds = 0;  // set by BM_RawSocketCopy, which runs first

QByteArray VideoBlockFrame(uint32_t index, const QByteArray& content) {
  QByteArray d(4, '\0');
  for (uint32_t v : {uint32_t{kBlocks}, index}) {
    for (int i = 0; i < 4; ++i) d.append(static_cast<char>(v >> (8 * i)));
  }
  d.append('\0');
  if (index == 0) {
    QByteArray name(70, '\0');
    const char* text = "bench.avi";
    for (int i = 0; text[i]; ++i) name[2 * i] = text[i];
    d += name;
  }
  d += content.mid(static_cast<qsizetype>(index) * kBlock, kBlock);
  return BuildLinkFrame(1, CmdVideoBlock93, reinterpret_cast<const uint8_t*>(d.constData()),
                        static_cast<int>(d.size()), false, false);
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// user + system CPU time of a process, in seconds.
double ProcessCpuSeconds(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The real program in a temporary folder, serving its TCP server link on `port`.
class Display {
 public:
  Display() {
    const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
    QFile::copy(bin + "/zebl-display", dir_.filePath("zebl-display"));
    QFile::setPermissions(dir_.filePath("zebl-display"),
                          QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    port_ = FreePort();
    QFile ini(dir_.filePath("zebl-display.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QString("[Main]\r\nLang=english\r\nComKind=2\r\nServerPort=%1\r\n")
                  .arg(port_)
                  .toLatin1());
    ini.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(dir_.path());
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start(dir_.filePath("zebl-display"), {});
    process_.waitForStarted();
  }
  ~Display() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  // Connects the host; false when the display never listened.
  bool Connect(QTcpSocket& host) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (host.waitForConnected(500)) {
        host.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
      }
      host.abort();
      QThread::msleep(50);
    }
    return false;
  }
  double CpuSeconds() const { return ProcessCpuSeconds(process_.processId()); }

 private:
  QTemporaryDir dir_, runtime_;
  int port_ = 0;
  QProcess process_;
};

// Reads until `count` more bytes came; false on a 30 s silence.
bool Receive(QTcpSocket& host, qint64 count) {
  while (count > 0) {
    if (host.bytesAvailable() == 0 && !host.waitForReadyRead(30000)) return false;
    count -= host.readAll().size();
  }
  return true;
}

void Upload(benchmark::State& state, bool windowed) {
  const QByteArray content(kFileSize, '\x5A');
  std::vector<QByteArray> frames;
  frames.reserve(kBlocks);
  for (uint32_t i = 0; i < kBlocks; ++i) frames.push_back(VideoBlockFrame(i, content));
  for (auto _ : state) {
    state.PauseTiming();
    Display display;
    QTcpSocket host;
    if (!display.Connect(host)) {
      state.SkipWithError("the display never listened");
      return;
    }
    if (windowed) {
      const uint8_t info[6] = {kInfoExtended, 0, 0, 0, 0, kWindow};
      host.write(BuildLinkFrame(1, CmdSystemInfo, info, 6, false, false));
      // The generic reply, then the six-byte extended reply (no DLE in it for these values).
      if (!Receive(host, kGenericReplySize + 7 + 6 + 2)) {
        state.SkipWithError("no answer to the window request");
        return;
      }
    }
    const double cpuBefore = display.CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i) {
      host.write(frames[i]);
      host.flush();
      const bool last = i == kBlocks - 1;
      qint64 answer = kGenericReplySize;
      if (windowed) {
        if (i % kWindow != kWindow - 1 && !last) continue;
        answer = kTokenSize;
      }
      if (!Receive(host, answer)) {
        state.SkipWithError("the display stopped answering");
        return;
      }
    }
    state.PauseTiming();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = display.CpuSeconds() - cpuBefore;
    state.counters["display_cpu_us_per_KiB"] = cpu * 1e6 / (kFileSize / 1024.0);
    if (g_rawCopySeconds > 0) state.counters["x_raw_copy"] = seconds / g_rawCopySeconds;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_RawSocketCopy(benchmark::State& state) {
  const QByteArray content(kFileSize, '\x5A');
  double best = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    sender.waitForConnected(5000);
    server.waitForNewConnection(5000);
    std::unique_ptr<QTcpSocket> receiver(server.nextPendingConnection());
    qint64 received = 0;
    QElapsedTimer wall;
    wall.start();
    state.ResumeTiming();
    for (int i = 0; i < kBlocks; ++i)
      sender.write(content.constData() + qint64{i} * kBlock, kBlock);
    while (received < kFileSize) {
      sender.flush();
      if (receiver->bytesAvailable() == 0) receiver->waitForReadyRead(100);
      received += receiver->readAll().size();
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    if (best == 0 || seconds < best) best = seconds;
  }
  g_rawCopySeconds = best;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_UploadBlockByBlock(benchmark::State& state) {
  Upload(state, false);
}
void BM_UploadWindow8OneFramePerWrite(benchmark::State& state) {
  Upload(state, true);
}

BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadBlockByBlock)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadWindow8OneFramePerWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

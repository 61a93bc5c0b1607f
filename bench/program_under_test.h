#pragma once
// The real program for benchmarks that measure it as a user runs it: build/zebl-display
// (or the program named by ZEBL_BENCH_DISPLAY, to compare two builds in the same minutes)
// started from a copy in a temporary folder with the settings given, on the offscreen
// platform, ended with the benchmark.  Plus the video-upload frames those benchmarks send.
#include <sys/prctl.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"

namespace bench {

constexpr int kBlock = 1024;          // payload bytes per upload block
constexpr int kGenericReplySize = 9;  // 10 02 addr 00 02 cmd 03 10 03
constexpr int kTokenSize = 4;         // the window token
constexpr uint8_t kInfoExtended = 0xF1;
constexpr int kFrameHeaderSize = 5;   // DLE STX, address, flags, low length byte
constexpr int kFrameTrailerSize = 2;  // DLE ETX
constexpr int kReplyWait = 30000;     // ms of silence after which a reply counts as missing

// Block `index` of a video upload of `blocks` blocks of `content`.
inline QByteArray VideoBlockFrame(uint32_t index, uint32_t blocks, const QByteArray& content) {
  QByteArray d(4, '\0');
  for (uint32_t v : {blocks, index}) {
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

// The extended information request that sets the upload window to `window` blocks.
inline QByteArray WindowRequest(uint8_t window) {
  const uint8_t info[6] = {kInfoExtended, 0, 0, 0, 0, window};
  return BuildLinkFrame(1, CmdSystemInfo, info, 6, false, false);
}

// `count` whole plain frames of the display, each taken by the length in its header
// (command, data and CRC), and nothing after them: a reply's data may hold a DLE, so its end
// is not found by looking for DLE ETX.  `more(got, upTo)` appends the next bytes to `got`,
// never past `upTo` bytes in all, and is false when none came; then the result is empty.
template <typename More>
QByteArray ReadWholeFrames(int count, More more) {
  QByteArray got;
  qsizetype frameStart = 0;
  while (count > 0) {
    qsizetype want = frameStart + kFrameHeaderSize;
    if (got.size() >= want) {
      const auto flags = static_cast<uint8_t>(got[frameStart + 3]);
      const auto lenLow = static_cast<uint8_t>(got[frameStart + 4]);
      want = frameStart + kFrameHeaderSize + FrameLengthOf(flags, lenLow) + kFrameTrailerSize;
      if (got.size() >= want) {
        frameStart = want;
        --count;
        continue;
      }
    }
    if (!more(got, want)) return {};
  }
  return got;
}

// ReadWholeFrames from `link`; empty after `waitMs` of silence.
inline QByteArray ReceiveFrames(QIODevice& link, int count, int waitMs = kReplyWait) {
  return ReadWholeFrames(count, [&](QByteArray& got, qsizetype upTo) {
    if (link.bytesAvailable() == 0 && !link.waitForReadyRead(waitMs)) return false;
    got += link.read(upTo - got.size());
    return true;
  });
}

// Receives the answer to WindowRequest(window): the generic reply, then the extended reply,
// whose last data byte repeats the window the display now uses.
inline bool WindowAnswered(QIODevice& link, uint8_t window) {
  const QByteArray answer = ReceiveFrames(link, 2);
  return answer.size() > 3 && static_cast<uint8_t>(answer[answer.size() - 3]) == window;
}

// user + system CPU time of a process, in seconds.
inline double ProcessCpuSeconds(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class ProgramUnderTest {
 public:
  // `mainKeys`: lines of the [Main] section, each ending in CR LF.
  explicit ProgramUnderTest(const QString& mainKeys) : ProgramUnderTest(mainKeys, nullptr) {}
  // `prepare` writes what the program is to find in its folder (pages, a schedule) before it
  // starts.
  ProgramUnderTest(const QString& mainKeys, const std::function<void(const QString&)>& prepare) {
    const QString program = qEnvironmentVariable("ZEBL_BENCH_DISPLAY",
                                                 QStringLiteral(ZEBL_BINARY_DIR) + "/zebl-display");
    QFile::copy(program, dir_.filePath("zebl-display"));
    QFile::setPermissions(dir_.filePath("zebl-display"),
                          QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QFile ini(dir_.filePath("zebl-display.ini"));
    if (ini.open(QIODevice::WriteOnly)) ini.write(("[Main]\r\n" + mainKeys).toLatin1());
    ini.close();
    if (prepare) prepare(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(dir_.path());
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    started_.start();
    process_.start(dir_.filePath("zebl-display"), {});
    process_.waitForStarted();
  }
  ~ProgramUnderTest() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  // Sends `signal` to the program; false when it is not running.
  bool Signal(int signal) const {
    const qint64 pid = process_.processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
  }
  // Waits up to `ms` for the program to end; true when it did.
  bool WaitForExit(int ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
  }
  // How it ended: its exit status after a normal exit, -1 after a crash or while running.
  int ExitStatus() const {
    if (process_.state() != QProcess::NotRunning) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  double CpuSeconds() const { return ProcessCpuSeconds(process_.processId()); }
  qint64 Pid() const { return process_.processId(); }
  QString Folder() const { return dir_.path(); }
  // Time since the process was started, in ms.
  double MsSinceStart() const { return started_.nsecsElapsed() / 1e6; }

 private:
  QTemporaryDir dir_, runtime_;
  QElapsedTimer started_;
  QProcess process_;
};

}  // namespace bench

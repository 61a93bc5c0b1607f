#pragma once
// A pseudo-terminal pair standing in for a serial cable: the program opens SlavePath() as
// its serial port, the test talks through the master end.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class PtyPair {
 public:
  PtyPair() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    slavePath_ = QString::fromLocal8Bit(name);
    RemoveLeftLock(slavePath_);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    notifier_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  // The serial library locks a port with a file named after it (/var/lock/LCK..pts_N) and
  // refuses the port while the lock's process looks alive: for 30 s after it was made if that
  // PID is a zombie not yet reaped, or was taken again by a process it cannot name.  The
  // kernel gives a new terminal the lowest free number at once, so a lock left by a process
  // that ended with the same number open (killed by a test, or a fuzz target's crash) can
  // refuse the program a terminal that was only just made.  No one else can hold one just
  // made, so the pair removes such a lock.
  static std::string LockPath(const QString& devicePath) {
    std::string port = devicePath.toStdString();
    const std::string prefix = "/dev/";
    if (port.compare(0, prefix.size(), prefix) == 0) port.erase(0, prefix.size());
    for (char& c : port)
      if (c == '/') c = '_';
    return "/var/lock/LCK.." + port;
  }
  static void RemoveLeftLock(const QString& devicePath) { ::unlink(LockPath(devicePath).c_str()); }
  QString SlavePath() const { return slavePath_; }

  void Write(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) < 0) return;
  }
  // What has arrived at the master end so far.
  std::string ReadAvailable() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
  // Calls `handler` with each chunk the program writes, while the event loop runs.
  void OnData(std::function<void(const std::string&)> handler) {
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      const std::string chunk = ReadAvailable();
      if (!chunk.empty() && handler_) handler_(chunk);
    });
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
  std::function<void(const std::string&)> handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Runs the event loop until `done` or about `ms` milliseconds; for waiting on real I/O.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!done()) ::usleep(1000);
  }
  return done();
}

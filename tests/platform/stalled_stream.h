#pragma once
// For the tests of a child's last lines: a stream whose reader has stopped (its buffer full
// before the child starts), and the moment a child is in its fatal end.  A test that reads
// only from that moment on gets the child's lines only through the fatal end's pass-on: the
// child's relay never found room before it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <csignal>

namespace stalled_stream {

// Writes filler lines into the stream whose writing end is `fd` (a pipe or a stream socket)
// until it takes no more; the description's flags are as they were after.  Whether it is full.
inline bool FillUntilFull(int fd) {
  static const char kFiller[] = "filler line of a reader that has stopped\n";
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool full = false;
  for (;;) {
    const ssize_t n = ::send(fd, kFiller, sizeof kFiller - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    const ssize_t m = n < 0 && errno == ENOTSOCK ? ::write(fd, kFiller, sizeof kFiller - 1) : n;
    if (m > 0) continue;
    full = m < 0 && errno == EAGAIN;
    break;
  }
  ::fcntl(fd, F_SETFL, flags);
  return full;
}

// Whether process `pid` (a child not reaped yet) has ended, or its thread `tid` is in its
// fatal end: the fatal handler and the pass-on hold back every signal, SIGUSR1 included,
// which the tools' threads never hold back otherwise once they run.
inline bool EndedOrInFatalEnd(pid_t pid, pid_t tid) {
  const QString process = QString("/proc/%1").arg(pid);
  QFile state(process + "/stat");
  if (!state.open(QIODevice::ReadOnly)) return true;
  const QByteArray stat = state.readAll();
  const qsizetype afterName = stat.lastIndexOf(')');
  const QByteArray letter = afterName < 0 ? QByteArray("X") : stat.mid(afterName + 2, 1);
  if (letter == "Z" || letter == "X") return true;
  QFile status(QString("%1/task/%2/status").arg(process).arg(tid));
  if (!status.open(QIODevice::ReadOnly)) return false;  // the thread has ended: the rest follow
  const quint64 bit = quint64{1} << (SIGUSR1 - 1);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigBlk:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit))
      return true;
  }
  return false;
}

}  // namespace stalled_stream

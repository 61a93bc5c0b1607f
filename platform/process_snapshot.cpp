#include "platform/process_snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "platform/fspath.h"
#include "platform/inifile.h"

namespace {

// The executable's file name: the target of /proc/<pid>/exe, else the first word of the
// command line.
AnsiString ExecutableName(const QString& procDir) {
  QString target = QFileInfo(procDir + "/exe").symLinkTarget();
  // A replaced or removed binary keeps its old name with this mark.
  if (target.endsWith(QLatin1String(" (deleted)"))) target.chop(10);
  if (!target.isEmpty()) return FileNamePart(target.toStdString());
  QFile cmdline(procDir + "/cmdline");
  if (!cmdline.open(QIODevice::ReadOnly)) return {};
  const QByteArray argv0 = cmdline.read(4096).split('\0').value(0);
  return FileNamePart(argv0.toStdString());
}

// The kernel's name of the process: the file name it was started from, cut to 15 bytes.
// For a script it names the script, where the executable is its interpreter.
AnsiString CommandName(const QString& procDir) {
  QFile comm(procDir + "/comm");
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return comm.readLine(64).trimmed().toStdString();
}

constexpr size_t kCommandNameBytes = 15;

// True for a process that has ended and waits only to be reaped (state Z, or X while it goes).
// Such a process runs no more; where nothing reaps orphans (a container's first process) it
// can stay listed for long.
bool HasEnded(const QString& procDir) {
  QFile stat(procDir + "/stat");
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.read(512);
  // The state follows the command name, which is in parentheses and may hold blanks.
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size()) return false;
  const char state = line.at(close + 2);
  return state == 'Z' || state == 'X';
}

}  // namespace

uint32_t FindProcessId(const AnsiString& path) {
  const AnsiString wanted = FoldCase(FileNamePart(path));
  if (wanted.empty()) return 0;
  QDir proc(QStringLiteral("/proc"));
  if (!proc.exists()) return 0;
  std::vector<uint32_t> ids;
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const uint32_t id = entry.toUInt(&ok);
    if (ok && id != 0) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (uint32_t id : ids) {
    const QString procDir = QStringLiteral("/proc/%1").arg(id);
    if (HasEnded(procDir)) continue;
    const AnsiString name = ExecutableName(procDir);
    if (!name.empty() && FoldCase(name) == wanted) return id;
    // A watchdog that is a script runs under its interpreter's executable.
    const AnsiString command = CommandName(procDir);
    if (!command.empty() && FoldCase(command) == wanted.substr(0, kCommandNameBytes)) return id;
  }
  return 0;
}

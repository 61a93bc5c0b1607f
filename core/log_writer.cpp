// The log writer: one stamped entry to the hidden log memo, to the log window while it is
// open, and with LogAutoSave to the day's log file.
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "core/form_main.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "ui/form_log.h"

namespace {

// A file rolls over once its size after a write plus the bytes of that write pass 1 MiB.
constexpr qint64 kLogRollBytes = 1048576;
// The main memo is cleared before an entry once it holds more lines than this.
constexpr int kMemoMaxLines = 500;
constexpr qint64 kPurgeAgeSeconds = 30LL * 24 * 60 * 60;

// Lines the memo holds: every entry adds its own line and the empty line of its CR LF.
int MemoLines(const QTextEdit* memo) {
  return memo->document()->isEmpty() ? 0 : memo->document()->blockCount();
}

// Caret to the end, the entry in its colour as the new last line, scrolled into view.
void AppendEntry(QTextEdit* memo, const QString& line, uint32_t colour) {
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  // The last line is the empty line of the previous entry; the new entry goes below it.
  if (!memo->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line, format);
  cursor.insertBlock();  // the empty line of the entry's own CR LF
  memo->setTextCursor(cursor);
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

// True while an entry is being written to its file: an entry written from inside that step
// (the settings save of a roll-over logs its own failure) goes to the memos only, so it
// cannot reset the counter of the file that is still open.
bool writingLogFile = false;

}  // namespace

AnsiString TFormMain::LogFileName(const AnsiString& date) const {
  return AppDir + WithSeparator(LogDir) + date + "_" + std::to_string(Setup.LogFileCnt) + ".log";
}

void TFormMain::WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour) {
  const QDateTime now = Clock::Now();
  // Fixed "/" and ":" separators, whatever the locale.
  const AnsiString stamp = now.toString("MM/dd hh:mm:ss").toStdString();
  const AnsiString entry = "[" + stamp + "]\t" + prefix + " " + text + "\r\n";

  // Memo views.  The memo shows the entry without its CR LF, which becomes the empty line.
  const QString line = Cp949ToQString(entry.substr(0, entry.size() - 2));
  try {
    if (LogForm && LogForm->LogMemo()) AppendEntry(LogForm->LogMemo(), line, colour);
    if (RichEditLog) {
      if (MemoLines(RichEditLog) > kMemoMaxLines) RichEditLog->clear();
      AppendEntry(RichEditLog, line, colour);
    }
  } catch (...) {
    if (RichEditLog) RichEditLog->clear();
  }

  if (!Setup.LogAutoSave || writingLogFile) return;
  writingLogFile = true;
  const AnsiString today = now.date().toString("yyyyMMdd").toStdString();
  if (today != OldLogDate) Setup.LogFileCnt = 1;
  const AnsiString path = LogFileName(today);
  if (!FileExists(path)) PurgeOldLogs(AppDir + WithSeparator(LogDir));
  QFile file(FsPath(path));
  // Opened without sharing for this one write: a file that another program holds locked
  // costs this entry's copy in the file, and OldLogDate stays as it was.
  if (file.open(QIODevice::ReadWrite) && flock(file.handle(), LOCK_EX | LOCK_NB) == 0) {
    const std::string bytes = entry + "\r\n";
    const qint64 n =
        file.seek(file.size()) ? file.write(bytes.data(), static_cast<qint64>(bytes.size())) : -1;
    if (n == static_cast<qint64>(bytes.size()) && file.flush()) {
      if (file.size() + n > kLogRollBytes) {
        ++Setup.LogFileCnt;
        SaveSettings();  // a failed save is logged by itself; the counter still advances
      }
      OldLogDate = today;
    }
    flock(file.handle(), LOCK_UN);
  }
  file.close();
  writingLogFile = false;
}

void TFormMain::PurgeOldLogs(const AnsiString& folder) {
  if (folder.empty() || folder == " ") return;
  const qint64 limit = Clock::Now().toSecsSinceEpoch() - kPurgeAgeSeconds;
  const QDir dir(FsPath(folder));
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : entries) {
    if (info.isDir()) continue;  // a link to a folder is listed as a file; it stays
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0 || name.mid(dot).compare(".log", Qt::CaseInsensitive) != 0) continue;
    // File dates count in whole two-second steps.
    qint64 written = info.lastModified().toSecsSinceEpoch();
    written -= written % 2;
    if (limit >= written) QFile::remove(dir.filePath(name));
  }
  CapLogFolder(dir, static_cast<qint64>(Setup.LogFolderLimitMB) * 1024 * 1024);
}

void TFormMain::CapLogFolder(const QDir& dir, qint64 limitBytes) {
  if (limitBytes <= 0) return;
  // The log files, oldest first; the one being written is the newest and stays.
  QFileInfoList logs;
  qint64 total = 0;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                 QDir::Time | QDir::Reversed)) {
    if (info.isDir() || !info.fileName().endsWith(".log", Qt::CaseInsensitive)) continue;
    logs.push_back(info);
    total += info.size();
  }
  for (qsizetype i = 0; i + 1 < logs.size() && total > limitBytes; ++i) {
    if (QFile::remove(logs[i].filePath())) total -= logs[i].size();
  }
}

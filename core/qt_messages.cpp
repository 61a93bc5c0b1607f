#include "core/qt_messages.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/std_streams.h"

namespace {

// Made once and never destroyed: Qt's and GStreamer's threads may still log while exit's
// destructors run, and a category destroyed by then would be read after it was freed.
const QLoggingCategory& lcQuietQt() {
  static const QLoggingCategory* const category =
      new QLoggingCategory(kQuietQtCategory, QtCriticalMsg);
  return *category;
}

// Qt's warnings that tell an operator nothing: the offscreen platform (and others without a
// window system) cannot raise a window or give it a mask, which the display asks for at every
// show; without XDG_RUNTIME_DIR, or with one that others may read (mode 0755), Qt takes its own
// runtime folder, which is where the lock goes.
constexpr const char* kHarmlessWarnings[] = {
    "This plugin does not support setting window masks",
    "This plugin does not support raise()",
    "This plugin does not support propagateSizeHints()",
    "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to",
    "QStandardPaths: wrong permissions on runtime directory",
};

// Qt's warnings that need nothing done but may tell an operator something once: a window
// manager's client message that Qt does not act on (openbox sends _KDE_WM_CHANGE_STATE at
// every start and minimise, many times in a run of hides and shows).
constexpr const char* kLoggedOnceWarnings[] = {
    "Unhandled client message:",
};
// Distinct texts said at most; each is an atom's name, but a client may send any.
constexpr qsizetype kLoggedOnceMost = 32;

constexpr char kScreenLost[] = "The X11 connection broke";

bool filterInstalled = false;
std::atomic<void (*)(const QString&)> fatalMessageLog{nullptr};
std::atomic<bool (*)(const QString&)> onceMessageLog{nullptr};

// Hands `text` to the log from the event loop: never inside the handler, where writing the
// log (a widget, a file) could log again.  Messages of other threads, and those that come
// without an event loop to take them, are dropped.
void LogOnce(const QString& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  QMetaObject::invokeMethod(
      app,
      [text] {
        // The main thread's alone; never destroyed, as exit's destructors may still log.
        static auto* const said = new QSet<QString>;
        if (said->contains(text) || said->size() >= kLoggedOnceMost) return;
        auto* const write = onceMessageLog.load();
        if (write && write(text)) said->insert(text);
      },
      Qt::QueuedConnection);
}

// Qt's line as its own handler formats it by default ("category: message", the default
// category left out), written through the program's one writer of standard error, so a
// stream that is full or whose reader ended never blocks or ends the program.  A fatal
// message still aborts after this, as Qt does.  Built here from the message alone, not by
// qFormatLogMessage: that reads Qt's message pattern, a global that exit's destructors free,
// and Qt's and GStreamer's threads log at any moment, the process's last ones included.
void WriteQtLine(QtMsgType, const QMessageLogContext& context, const QString& text) {
  std::string line;
  if (context.category && std::strcmp(context.category, "default") != 0)
    line.append(context.category).append(": ");
  line.append(text.toUtf8().toStdString()).push_back('\n');
  WriteStandardError(line);
}

struct HeldMessage {
  QtMsgType type;
  QByteArray category, file, function;
  int line;
  QString text;
};

// Touched by the main thread and whatever thread Qt logs from.
std::mutex heldMutex;
bool holding = false;
void (*startFailed)() = nullptr;
std::vector<HeldMessage> held;

bool QuietShown() {
  return lcQuietQt().isWarningEnabled();
}

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg && IsLoggedOnceQtWarning(text)) {
    LogOnce(text);
    if (!QuietShown()) return;
  }
  if (type != QtFatalMsg && (IsHarmlessQtWarning(text) || SaysScreenLost(text)) && !QuietShown())
    return;
  WriteQtLine(type, context, text);
  // Qt aborts after this: the one line an operator looking at the log finds about the end.
  if (type == QtFatalMsg)
    if (auto* log = fatalMessageLog.load()) log(text);
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    std::unique_lock lock(heldMutex);
    if (holding) {
      if (type == QtFatalMsg) {
        // The platform could not be opened: Qt's lines ("Reinstalling the application may fix
        // this problem") are replaced by the program's own, and its abort by an exit.
        std::vector<HeldMessage> dropped;
        dropped.swap(held);
        lock.unlock();
        if (QuietShown()) {
          for (const HeldMessage& m : dropped) {
            const QMessageLogContext c(m.file.constData(), m.line, m.function.constData(),
                                       m.category.constData());
            WriteQtLine(m.type, c, m.text);
          }
          WriteQtLine(QtWarningMsg, context, text);
        }
        if (startFailed) startFailed();
        return;
      }
      held.push_back({type, context.category, context.file, context.function, context.line, text});
      return;
    }
  }
  Pass(type, context, text);
}

}  // namespace

bool IsHarmlessQtWarning(const QString& message) {
  for (const char* known : kHarmlessWarnings)
    if (message.startsWith(QLatin1String(known))) return true;
  return false;
}

bool IsLoggedOnceQtWarning(const QString& message) {
  for (const char* known : kLoggedOnceWarnings)
    if (message.startsWith(QLatin1String(known))) return true;
  return false;
}

bool SaysScreenLost(const QString& message) {
  return message.startsWith(QLatin1String(kScreenLost));
}

void InstallQtMessageFilter() {
  if (filterInstalled) return;
  filterInstalled = true;
  qInstallMessageHandler(Filter);
}

void HoldQtMessagesWhileStarting(void (*failed)()) {
  std::lock_guard lock(heldMutex);
  holding = true;
  startFailed = failed;
}

void SetQtFatalMessageLog(void (*write)(const QString& text)) {
  fatalMessageLog = write;
}

void SetQtOnceMessageLog(bool (*write)(const QString& text)) {
  onceMessageLog = write;
}

void ReleaseHeldQtMessages() {
  std::vector<HeldMessage> released;
  {
    std::lock_guard lock(heldMutex);
    holding = false;
    startFailed = nullptr;
    released.swap(held);
  }
  for (const HeldMessage& m : released) {
    const QMessageLogContext c(m.file.constData(), m.line, m.function.constData(),
                               m.category.constData());
    Pass(m.type, c, m.text);
  }
}

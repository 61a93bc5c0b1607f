// Entry point of the display: single instance, main window, message loop.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <climits>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/form_main.h"
#include "core/qt_messages.h"
#include "platform/descriptor_limit.h"
#include "platform/event_nesting.h"
#include "platform/fspath.h"
#include "platform/named_mutex.h"
#include "platform/process_end.h"
#include "platform/server_socket.h"
#include "platform/std_streams.h"
#include "platform/termination_signals.h"

namespace {

// The mutex of the running instance; a second start refuses while it is held.
const char kInstanceMutexName[] = "ZEBL_Display 2013.10.28";
// The lock of the program folder, beside the settings file: a display run by a service manager
// and one started from an ssh session have different runtime folders, and so different
// per-user locks, but would share the folder's settings, data and log.
const char kFolderMutexName[] = "zebl-display";

// The screen the application object opens, in words, for the line that says it cannot be
// opened or was lost: "the X display :0 (platform xcb)".  Set before the application object.
std::string screenText;

std::string ScreenText(const CommandLine& commandLine) {
  std::string platform = commandLine.platform;
  if (platform.empty()) {
    const char* named = std::getenv("QT_QPA_PLATFORM");
    platform = named && *named ? named : "xcb";  // Qt's choice on Linux when none is named
  }
  platform = platform.substr(0, platform.find(':'));  // options after the name
  if (platform.substr(0, platform.find(';')) != "xcb") return "the platform " + platform;
  std::string display = commandLine.display;
  if (display.empty()) {
    const char* named = std::getenv("DISPLAY");
    display = named ? named : "";
  }
  return (display.empty() ? std::string("no X display (DISPLAY unset)")
                          : "the X display " + display) +
         " (platform " + platform + ")";
}

const char kWhatToDo[] =
    "unset DISPLAY (and QT_QPA_PLATFORM) to run offscreen, or start with -platform offscreen";

// The platform could not be opened: nothing has started, no lock is held, nothing to save.
[[noreturn]] void EndWithoutScreen() {
  WriteStandardError("zebl-display: cannot open the screen, " + screenText + ": " + kWhatToDo +
                     "\n");
  EndProcessInOrder(kExitNoScreen);
}

// The locks held while the display runs, for the end that the platform makes with exit().
TNamedMutex* heldLocks[2] = {nullptr, nullptr};

// What a termination signal does at this stage of the run.
std::function<void()> onTermination = [] {};

// The main window while the loop runs: an exit from inside the loop (the X connection lost,
// which the platform ends with exit(1), the status of another display running) still saves the
// settings, writes the exit line and lets go of the locks, and ends with the status of a lost
// screen and a line of the program's own.
TFormMain* runningForm = nullptr;

void SaveOnExitInsideTheLoop() {
  if (!runningForm || QThread::currentThread() != runningForm->thread()) return;
  TFormMain* form = runningForm;
  runningForm = nullptr;
  form->SaveOnAbruptEnd();
  for (TNamedMutex* lock : heldLocks)
    if (lock) lock->Release();
  WriteStandardError("zebl-display: lost the screen, " + screenText +
                     "; settings saved; to run on: start again, or " + kWhatToDo + "\n");
  EndProcessInOrder(kExitScreenLost);
}

// A fatal message of Qt's in the log of the running display, before Qt aborts.
void WriteFatalMessageToTheLog(const QString& text) {
  if (TFormMain* form = runningForm) form->WriteFatalLog(text);
}

// A warning of Qt's said once, in the log of the running display (on the main thread).
bool WriteOnceMessageToTheLog(const QString& text) {
  TFormMain* form = runningForm;
  if (!form) return false;
  form->WriteLog("",
                 "Qt: " + QStringToCp949(text) +
                     " (a window manager's message the toolkit does not act on; harmless, said "
                     "once)",
                 kLogBlack);
  return true;
}

// A standard stream given up (by a relay, on a library's line or Qt's) is said in the log at
// once, not only with the log's next entry.
void SayStreamsGivenUp(TFormMain& form) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(StdStreamNoticeDescriptor(), &count, sizeof count);
  while (StdStreamNoticeWaiting()) {
    const std::string notice = TakeStdStreamNotice();
    if (notice.empty()) break;
    form.WriteLog("", notice, kLogRed);
  }
}

// Whether a message box can be seen: not on the platforms that draw into memory, nor where
// the platform has no screen.
bool ScreenCanShowABox() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
         !QGuiApplication::screens().isEmpty();
}

void ShowEscapedError(const char* what) {
  WriteStandardError(std::string("zebl-display: ") + what + "\n");
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(), QString::fromLocal8Bit(what));
}

// The line that says the descriptor limit is low, with what it means for the hosts; empty when
// it is not low.
std::string LowDescriptorLimitLine(const DescriptorLimit& limit, const TServerSocket& server) {
  if (limit.soft >= kLowDescriptorLimit) return {};
  std::string line = "Descriptor limit " + std::to_string(limit.soft) + " is low";
  if (limit.before != limit.soft)
    line += " (raised from " + std::to_string(limit.before) + " to the hard limit)";
  const int hosts = server.ClientsThatFit();
  if (hosts != INT_MAX)
    line += ": room for " + std::to_string(hosts) + " hosts on the TCP server at once";
  return line + "; raise the hard limit (ulimit -Hn, LimitNOFILE=) to serve more";
}

// First of all, before anything opens a descriptor, writes a line or starts a thread: the
// standard streams (closed ones opened on /dev/null, SIGPIPE left harmless, relays that take
// every write to descriptors 1 and 2 without blocking) and the fatal ends that pass on what the
// relays hold.  Even before main: the program's static objects are made before it, and one of
// them (the log file's watch) opens a descriptor, which would become standard input if that was
// closed.
// The ending signals are held back before that: the streams' relays are threads, and a thread
// that exists before the signals are held back could take one and end the program unsaved.
__attribute__((constructor(101))) void SecureStandardStreamsBeforeStaticObjects() {
  BlockTerminationSignals();
  SecureStandardStreamsAndEnds();
}

// Runs the display from the application object's making to its end; the exit status.
int RunDisplay(int& qtArgc, char** qtArgv, const QString& appDir,
               const DescriptorLimit& descriptorLimit);

}  // namespace

int main(int argc, char** argv) {
  // As servers do: the hard limit is the administrator's bound, the soft one only a default.
  const DescriptorLimit descriptorLimit = RaiseDescriptorLimit();
  // Before the first of Qt's lines (the runtime folder's look-up warns without XDG_RUNTIME_DIR).
  InstallQtMessageFilter();
  SetQtFatalMessageLog(WriteFatalMessageToTheLog);
  SetQtOnceMessageLog(WriteOnceMessageToTheLog);
  // The arguments first: help and refusals start nothing, need no display and take no lock.
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.action == CommandLine::Action::Help) {
    WriteStandardOutput(kProgramUsage);
    return 0;
  }
  if (commandLine.action == CommandLine::Action::Refuse) {
    WriteStandardError("zebl-display: " + commandLine.problem + "\n");
    return kExitUsage;
  }
  // The settings, data, log and lock live in the program's folder, and Qt names files in
  // UTF-8: a folder named otherwise could not be reached, and no other folder will do.
  const ProgramFolderName programFolder = RunningProgramFolder();
  if (!programFolder.spelled) {
    WriteStandardError("zebl-display: the program folder " + BytesForALine(programFolder.bytes) +
                       " is not named in UTF-8, so its settings and data cannot be reached: "
                       "rename it, or move the program to a folder named in UTF-8\n");
    return kExitFolderName;
  }
  const QString appDir = programFolder.bytes.isEmpty() ? QString() : programFolder.text;
  // Held back since before main (above): an ending signal that comes while the program starts
  // waits for the handler below, and then ends the program in order like any other.
  // Before the application object, which chooses the platform.
  RunOffscreenWithoutScreen(commandLine);
  screenText = ScreenText(commandLine);
  // Qt's own arguments as Qt reads them; the application object keeps both for its life.
  std::vector<char*> qtArgv;
  for (const std::string& arg : commandLine.qtArguments)
    qtArgv.push_back(const_cast<char*>(arg.c_str()));
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtArgv.size()) - 1;
  // Once the application object and everything the display made are gone (settings saved,
  // files closed, locks let go), the process ends without exit's handlers and destructors:
  // Qt's and GStreamer's threads may still log, and would read what those free.
  EndProcessInOrder(RunDisplay(qtArgc, qtArgv.data(), appDir, descriptorLimit));
}

namespace {

int RunDisplay(int& qtArgc, char** qtArgv, const QString& appDir,
               const DescriptorLimit& descriptorLimit) {
  // A screen that cannot be opened ends here, with a line of ours, instead of Qt's abort.
  HoldQtMessagesWhileStarting(EndWithoutScreen);
  TApplication app(qtArgc, qtArgv);
  ReleaseHeldQtMessages();
  // The program ends when its main window closes, hidden or not, and never because a
  // dialog was the last window to close.
  app.setQuitOnLastWindowClosed(false);
  InstallTerminationHandler([] { onTermination(); });

  TNamedMutex instance(QString::fromLatin1(kInstanceMutexName));
  TNamedMutex folderInstance(QString::fromLatin1(kFolderMutexName),
                             appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir);
  if (!instance.Acquire() || !folderInstance.Acquire()) {
    // Also on stderr: a display run by a service manager has nobody to read the box.
    WriteStandardError("Now, Program is running!\n");
    // Where nobody can see the box, waiting on it would leave a script or a service manager
    // with neither a running display nor an exit: end at once, as a start that failed.
    if (!ScreenCanShowABox()) return kExitAlreadyRunning;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Now, Program is running!"), QMessageBox::Ok);
    onTermination = [&box] { box.done(0); };
    box.exec();
    // However the box was answered, this start did not happen: no success for a script.
    return kExitAlreadyRunning;
  }

  bool closeRequested = false;
  onTermination = [&closeRequested] { closeRequested = true; };
  {
    TFormMain form(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir,
                   QStringLiteral("zebl-display"));
    QObject::connect(&form, &TFormMain::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A signal that came while FormCreate waited for a link closes the window once the
    // start is complete, so the close never runs inside the start.
    form.FormCreate();
    // Said once, in the log (a display run by a service manager is looked at there) and on
    // standard error.
    if (const std::string low = LowDescriptorLimitLine(descriptorLimit, *form.ServerSocket1);
        !low.empty()) {
      WriteStandardError("zebl-display: " + low + "\n");
      form.WriteLog("", low, kLogRed);
    }
    // A hide a host stored keeps the window unmapped from the start (a black rectangle would
    // flash until the start-up's own decision hides it); a hide or show that landed while the
    // links opened stands.
    if (form.MainFormHide == 0 && !WindowWordLanded(form.Play)) form.show();
    std::unique_ptr<QSocketNotifier> noticeWatch;
    if (StdStreamNoticeDescriptor() >= 0) {
      noticeWatch =
          std::make_unique<QSocketNotifier>(StdStreamNoticeDescriptor(), QSocketNotifier::Read);
      QObject::connect(noticeWatch.get(), &QSocketNotifier::activated, &form,
                       [&form] { SayStreamsGivenUp(form); });
    }
    // Whatever dialog or wait is open when the signal comes, the program ends as by F6.
    onTermination = [&form] { form.RequestExit(); };
    if (closeRequested) onTermination();
    heldLocks[0] = &instance;
    heldLocks[1] = &folderInstance;
    runningForm = &form;
    std::atexit(SaveOnExitInsideTheLoop);
    try {
      app.exec();
    } catch (const std::exception& e) {
      ShowEscapedError(e.what());
    } catch (...) {
      ShowEscapedError("");
    }
    runningForm = nullptr;
    onTermination = [] {};
  }
  folderInstance.Release();
  instance.Release();
  return 0;
}

}  // namespace

// Entry point of the display: single instance, main window, message loop.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include "core/command_line.h"
#include "core/form_main.h"
#include "platform/event_nesting.h"
#include "platform/named_mutex.h"
#include "platform/termination_signals.h"

namespace {

// The mutex of the running instance; a second start refuses while it is held.
const char kInstanceMutexName[] = "ZEBL_Display 2013.10.28";

// What a termination signal does at this stage of the run.
std::function<void()> onTermination = [] {};

// The main window while the loop runs: an exit from inside the loop (the X connection lost,
// which the platform ends with exit()) still saves the settings and writes the exit line.
TFormMain* runningForm = nullptr;

void SaveOnExitInsideTheLoop() {
  if (!runningForm || QThread::currentThread() != runningForm->thread()) return;
  TFormMain* form = runningForm;
  runningForm = nullptr;
  form->SaveOnAbruptEnd();
}

// Whether a message box can be seen: not on the platforms that draw into memory, nor where
// the platform has no screen.
bool ScreenCanShowABox() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
         !QGuiApplication::screens().isEmpty();
}

void ShowEscapedError(const char* what) {
  std::fprintf(stderr, "zebl-display: %s\n", what);
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(), QString::fromLocal8Bit(what));
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments first: help and refusals start nothing, need no display and take no lock.
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.action == CommandLine::Action::Help) {
    std::fputs(kProgramUsage, stdout);
    return 0;
  }
  if (commandLine.action == CommandLine::Action::Refuse) {
    std::fprintf(stderr, "zebl-display: %s\n", commandLine.problem.c_str());
    return kExitUsage;
  }
  // Before anything else: an ending signal that comes while the program starts waits for the
  // handler below, and then ends the program in order like any other.
  BlockTerminationSignals();
  // Before the application object, which chooses the platform.
  RunOffscreenWithoutScreen(commandLine);
  TApplication app(argc, argv);
  // The program ends when its main window closes, hidden or not, and never because a
  // dialog was the last window to close.
  app.setQuitOnLastWindowClosed(false);
  InstallTerminationHandler([] { onTermination(); });

  TNamedMutex instance(QString::fromLatin1(kInstanceMutexName));
  if (!instance.Acquire()) {
    // Also on stderr: a display run by a service manager has nobody to read the box.
    std::fputs("Now, Program is running!\n", stderr);
    // Where nobody can see the box, waiting on it would leave a script or a service manager
    // with neither a running display nor an exit: end at once, as a start that failed.
    if (!ScreenCanShowABox()) return kExitAlreadyRunning;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Now, Program is running!"), QMessageBox::Ok);
    onTermination = [&box] { box.done(0); };
    box.exec();
    return 0;
  }

  bool closeRequested = false;
  onTermination = [&closeRequested] { closeRequested = true; };
  {
    TFormMain form(QCoreApplication::applicationDirPath(), QStringLiteral("zebl-display"));
    QObject::connect(&form, &TFormMain::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A signal that came while FormCreate waited for a link closes the window once the
    // start is complete, so the close never runs inside the start.
    form.FormCreate();
    form.show();
    // Whatever dialog or wait is open when the signal comes, the program ends as by F6.
    onTermination = [&form] { form.RequestExit(); };
    if (closeRequested) onTermination();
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
  instance.Release();
  return 0;
}

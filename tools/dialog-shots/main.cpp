// Test tooling: pictures of the three dialogs in Korean and English, for people to look at.
// Run it on an X server (Xvfb); each dialog is shown at the top left of the screen and the
// screen is grabbed where it stands.
//   dialog-shots OUT_FOLDER
// writes OUT_FOLDER/{settings,board-port,log}-{korean,english}.png.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/form_main.h"
#include "tools/tool_args.h"
#include "tools/window_platform.h"
#include "ui/form_com_port.h"
#include "ui/form_dvi_com_port.h"
#include "ui/form_log.h"

namespace {

const char kUsage[] =
    "usage: dialog-shots OUT_FOLDER\n"
    "  Shows the settings, board port and log dialogs in Korean and in English on the X\n"
    "  display and saves a picture of each as OUT_FOLDER/{settings,board-port,log}-\n"
    "  {korean,english}.png.  OUT_FOLDER is made when missing; a relative one is taken from\n"
    "  the folder the tool was started in.\n"
    "  Exit status: 0 all saved, 1 no display or a picture not saved, 2 wrong arguments.\n";

// Lets the window system draw for about `ms` milliseconds.
void Settle(int ms) {
  // Events are processed in slices of at most 20 ms until `ms` have passed, so the wait can run a
  // little past `ms`.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Puts the dialog at the screen's top left, lets it draw for 400 ms, grabs that screen area, then
// hides it; returns false only when the PNG cannot be written.
bool Shoot(QDialog* dialog, const QString& path) {
  dialog->move(0, 0);
  dialog->show();
  dialog->raise();
  Settle(400);
  // The frame geometry includes the window decoration, so the picture shows the title bar too.
  const QRect frame = dialog->frameGeometry();
  // Window 0 grabs the screen itself, so the picture is whatever stands in that rectangle,
  // including anything covering the dialog.
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(),
                                                                    frame.width(), frame.height());
  dialog->hide();
  return shot.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_window::WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && argv[1][0] == '-')
    return tool_args::Refuse("dialog-shots", QString("unknown option %1").arg(argv[1]));
  if (argc == 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc > 2)
    return tool_args::Refuse("dialog-shots",
                             QString("unexpected argument %1 (takes OUT_FOLDER)").arg(argv[2]));
  if (!tool_window::DisplayAvailable("dialog-shots")) return 1;
  // Resolved now: the main window makes its program folder the working folder.
  const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QApplication app(argc, argv);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "dialog-shots: cannot make %s\n", qPrintable(out));
    return 1;
  }
  // Both languages write their settings file into this one folder, and each write replaces the
  // last; the folder is removed when main returns.
  QTemporaryDir folder;
  int failures = 0;
  for (const char* language : {"korea", "english"}) {
    QFile ini(folder.filePath("zebl-display.ini"));
    // An unwritable settings file ends the run with status 1 and no message.
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    // Gives the dialogs fixed values to show; only Lang differs between the two rounds.
    ini.write(QByteArray("[Main]\r\nComKind=2\r\nServerPort=5000\r\nModuleWidth=8\r\n"
                         "ModuleHeight=4\r\nProgramType=24\r\nLogAutoSave=1\r\nLang=") +
              language + "\r\n");
    ini.close();
    TFormMain form(folder.path());
    form.LoadSettings();
    form.LoadLanguage(form.Setup.Lang);
    form.ActiveProgramType = form.Setup.ProgramType;
    // One black and one red line, so the log dialog has content in both colours.
    form.WriteLog("", "Server PORT:5000 Open [OK]", kLogBlack);
    form.WriteLog("", "/dev/ttyUSB1 115200, 8, 1, N - OPEN [FAIL]", kLogRed);
    const QString suffix = QString(language) == "korea" ? "-korean.png" : "-english.png";
    const std::pair<const char*, std::function<QDialog*()>> dialogs[] = {
        {"settings", [&] { return new TFormComPort(&form); }},
        {"board-port", [&] { return new TFormDVIComPort(&form); }},
        {"log", [&] { return new TFormLog(&form); }},
    };
    for (const auto& [name, make] : dialogs) {
      // Each dialog is deleted after its picture, before the next is made and before the form that
      // parents it.
      std::unique_ptr<QDialog> dialog(make());
      const QString path = out + "/" + name + suffix;
      // A failed picture is counted and the other pictures are still taken; any failure makes the
      // exit status 1.
      if (!Shoot(dialog.get(), path)) {
        std::fprintf(stderr, "dialog-shots: cannot write %s\n", qPrintable(path));
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

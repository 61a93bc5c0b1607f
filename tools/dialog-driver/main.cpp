// Test tooling: opens the settings dialog or the log window on the X display, as F3 and F5 do,
// once per round, for a test that works them with real key and mouse events (xdotool).
//   dialog-driver PROGRAM_FOLDER ROUND...      ROUND: settings | log
// The main window reads its settings and language from PROGRAM_FOLDER and is not shown; the
// dialogs open where the program opens them.  Standard output, a line at a time:
//   at NAME X Y      the centre of a visible control of the open dialog, in screen pixels
//                    (an up-down's arrows are NAME.up and NAME.down)
//   ready ROUND      all positions are written; the dialog takes input
//   popup            a popup (a combo's list) is open and takes the keys
//   state KEY VALUE  after the dialog closed: its result and the values the program holds
//   closed ROUND
// and "end" after the last round.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

#include "core/form_main.h"
#include "platform/udp_server.h"
#include "platform/up_down.h"
#include "tools/tool_args.h"
#include "tools/window_platform.h"
#include "ui/form_com_port.h"
#include "ui/form_log.h"

namespace {

const char kUsage[] =
    "usage: dialog-driver PROGRAM_FOLDER ROUND...\n"
    "  Opens the settings dialog or the log window on the X display, as F3 and F5 do, once\n"
    "  per ROUND, for a test that works them with real key and mouse events.\n"
    "  PROGRAM_FOLDER: where the main window reads its settings and language from (a relative\n"
    "                  one is taken from the folder the tool was started in).\n"
    "  ROUND: settings (the settings dialog) or log (the log window).\n"
    "  Prints a line at a time: \"at NAME X Y\" (a control's centre), \"ready ROUND\", \"popup\",\n"
    "  \"state KEY VALUE\" after the dialog closed, \"closed ROUND\", and \"end\".\n"
    "  Exit status: 0 done, 1 no display, 2 wrong arguments.\n";

void Say(const QString& line) {
  std::fputs(qPrintable(line + '\n'), stdout);
  std::fflush(stdout);
}

void SayAt(const QString& name, const QWidget* widget) {
  const QPoint centre = widget->mapToGlobal(widget->rect().center());
  Say(QStringLiteral("at %1 %2 %3").arg(name).arg(centre.x()).arg(centre.y()));
}

void SayPositions(QDialog* dialog) {
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    if (auto* upDown = qobject_cast<TUpDown*>(w)) {
      SayAt(w->objectName() + ".up", upDown->UpButton());
      SayAt(w->objectName() + ".down", upDown->DownButton());
    } else {
      SayAt(w->objectName(), w);
    }
  }
}

void SayState(TFormMain& form, int result) {
  const _STSetup& s = form.Setup;
  const auto say = [](const char* key, const QString& value) {
    Say(QStringLiteral("state %1 %2").arg(QLatin1String(key), value));
  };
  say("Result", QString::number(result));
  say("ComKind", QString::number(s.ComKind));
  say("Lang", Cp949ToQString(s.Lang));
  say("MenuOption", form.Language.Text("MainMenu", "MenuOption"));
  say("Main_DSP_PORT", QString::number(s.Main_DSP_PORT));
  say("UdpBoundPort",
      QString::number(form.IdUDPServer->Active() ? form.IdUDPServer->BoundPort() : -1));
  say("ActiveProgramType", QString::number(form.ActiveProgramType));
  say("ModuleWidth", QString::number(s.ModuleWidth));
  say("ModuleHeight", QString::number(s.ModuleHeight));
  say("PreviewXPos", QString::number(s.PreviewXPos));
  say("PreviewYPos", QString::number(s.PreviewYPos));
  const QRect g = form.geometry();
  say("Window", QStringLiteral("%1,%2,%3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
  say("LogLife", QString::number(s.LogLife));
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_window::WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && argv[1][0] == '-')
    return tool_args::Refuse("dialog-driver", QString("unknown option %1").arg(argv[1]));
  if (argc == 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2)
    return tool_args::Refuse("dialog-driver",
                             QString("no ROUND after %1 (takes PROGRAM_FOLDER ROUND..., ROUND "
                                     "settings or log)")
                                 .arg(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const QByteArray round(argv[i]);
    if (round != "settings" && round != "log")
      return tool_args::Refuse("dialog-driver",
                               QString("unknown round %1 (settings or log)").arg(argv[i]));
  }
  if (!tool_window::DisplayAvailable("dialog-driver")) return 1;
  const QString folder = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QApplication app(argc, argv);
  TFormMain form(folder);
  form.LoadSettings();
  form.ActiveProgramType = form.Setup.ProgramType;
  form.LoadLanguage(form.Setup.Lang);
  form.LayoutMainWindow();

  // Announces the open dialog once it is on the screen, and each popup once.
  QPointer<QDialog> announced;
  QPointer<QWidget> popup;
  int result = -1;
  QString round;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QDialog* dialog = form.ComPortForm ? static_cast<QDialog*>(form.ComPortForm)
                                       : static_cast<QDialog*>(form.LogForm);
    if (dialog && dialog != announced && dialog->isVisible() && dialog->windowHandle() &&
        dialog->windowHandle()->isExposed()) {
      announced = dialog;
      QObject::connect(dialog, &QDialog::finished, [&form, &result](int code) {
        result = form.ComPortForm ? form.ComPortForm->Tag : code;
      });
      SayPositions(dialog);
      Say("ready " + round);
    }
    QWidget* open = QApplication::activePopupWidget();
    if (open && open != popup && open->windowHandle() && open->windowHandle()->isExposed()) {
      popup = open;
      Say(QStringLiteral("popup"));
    }
  });
  watch.start(20);

  for (int i = 2; i < argc; ++i) {
    round = QString::fromLocal8Bit(argv[i]);
    result = -1;
    if (round == "settings") {
      form.NSetupClick();
    } else if (round == "log") {
      form.NLogShowClick();
    } else {
      std::fprintf(stderr, "dialog-driver: unknown round %s\n", argv[i]);
      return 2;
    }
    SayState(form, result);
    Say("closed " + round);
  }
  Say(QStringLiteral("end"));
  return 0;
}

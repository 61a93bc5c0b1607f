// Start-up and shutdown of the main window: FormCreate, FormShow, BootTimerTimer and the
// close.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "core/file_utils.h"
#include "core/form_main.h"
#include "core/hour_bright.h"
#include "platform/event_nesting.h"
#include "platform/fspath.h"
#include "platform/inifile.h"
#include "platform/process_snapshot.h"
#include "platform/shell_execute.h"
#include "platform/std_streams.h"
#include "platform/version_resource.h"
#include "platform/whole_file.h"
#include "platform/window_manager_close.h"

namespace {

// The font directory is read and written as "FontInforData.dat", the name the host's
// command writes; a file of that name wins over copies in other letter case, which serve
// only when it is absent (a folder copied from a case-blind file system).
QString FindFileAnyCase(const QString& folder, const QString& name) {
  const QString exact = folder + '/' + name;
  if (QFile::exists(exact)) return exact;
  const QStringList entries = QDir(folder).entryList(QDir::Files);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + '/' + entry;
  }
  return {};
}

// Says once, in the log (kept in memory where the log file cannot be written) and on standard
// error for whoever runs the display, that its settings or its log cannot be written where
// they live (a read-only program folder): it serves on, but nothing it is told is kept.
void SayUnwritableFolders(TFormMain& form) {
  const QString settingsFolder = QFileInfo(FsPath(form.SettingsPath())).absolutePath();
  const QString settingsWhy = FolderWriteProblem(settingsFolder);
  // Where the log folder is missing, the log needs it made in the program folder.
  QString logFolder = FsPath(form.AppDir + form.LogDir);
  if (!QFileInfo(logFolder).isDir()) logFolder = FsPath(form.AppDir);
  const QString logWhy = form.Setup.LogAutoSave ? FolderWriteProblem(logFolder) : QString();
  // Said here, for both: a failed write of either says nothing more until one works again.
  form.WriteProblemsLookedAt = true;
  form.LogFileFailing = !logWhy.isEmpty();
  form.SettingsSaveFailing = !settingsWhy.isEmpty();
  const auto part = [](const QString& what, const QString& folder, const QString& why,
                       const QString& consequence) {
    // As a line shows it (a line break in the name would split the line).
    return what + " cannot be written in " + FolderForALine(folder) + " (" + why +
           "): " + consequence + " while the display runs";
  };
  QString line;
  if (!settingsWhy.isEmpty() && logWhy == settingsWhy && QDir(logFolder) == QDir(settingsFolder)) {
    line = part("Settings and log", settingsFolder, settingsWhy, "neither is saved");
  } else {
    QStringList parts;
    if (!settingsWhy.isEmpty())
      parts << part("Settings", settingsFolder, settingsWhy, "they are not saved");
    if (!logWhy.isEmpty()) parts << part("Log", logFolder, logWhy, "it is not saved");
    if (parts.isEmpty()) return;
    line = parts.join("; ");
  }
  form.WriteLog("", QStringToCp949(line), kLogRed);
  // In the file system's spelling, which the log's code page may not hold.
  WriteStandardError("zebl-display: " + line.toUtf8().toStdString() + "\n");
}

}  // namespace

void TFormMain::RemoveStaleSettingsCopies() {
  // A settings save writes a copy beside the file and renames it over the file; a save that
  // was killed leaves the copy behind.
  const QFileInfo settings(FsPath(settingsPath_));
  RemoveSaveCopies(settings.absolutePath(), {settings.fileName()});
}

void TFormMain::RemoveStaleSaveCopies() {
  QStringList systemFiles = {QStringLiteral("FontInforData.dat")};
  for (int n = 0; n < 3; ++n) systemFiles << QStringLiteral("EnvData%1.dat").arg(n);
  for (int m = 0; m < 10; ++m) {
    for (int n = 0; n < 3; ++n) systemFiles << QStringLiteral("MessageData%1%2.dat").arg(m).arg(n);
  }
  RemoveSaveCopies(FsPath(AppDir + SysDir), systemFiles);
  // The schedule files lie in the play-list folder whatever folder their settings name.
  RemoveSaveCopies(
      FsPath(AppDir + PlaylistDir),
      {QStringLiteral("main_000.pla"), QStringLiteral("book_000.bgp"),
       FsPath(FileNamePart(Setup.LastSchName)), FsPath(FileNamePart(Setup.BlockImageFileName))});
}

void TFormMain::FormCreate() {
  // The on/off timer runs from the window's creation; its first tick may come before
  // BootTimer's, even while a link opening below waits.
  connect(BootTimer, &QTimer::timeout, this, &TFormMain::BootTimerTimer, Qt::UniqueConnection);
  connect(DisplayTimer, &QTimer::timeout, this, &TFormMain::DisplayTimerTimer,
          Qt::UniqueConnection);
  connect(BrightTimer, &QTimer::timeout, this, &TFormMain::BrightTimerTimer, Qt::UniqueConnection);
  DisplayTimer->start();

  // 1. Version parts: only the first four are kept; missing ones stay empty.
  VersionParts = {};
  const AnsiString version = VersionString("FileVersion");
  size_t from = 0;
  for (size_t part = 0; part < VersionParts.size(); ++part) {
    const size_t dot = version.find('.', from);
    VersionParts[part] =
        version.substr(from, dot == AnsiString::npos ? AnsiString::npos : dot - from);
    if (dot == AnsiString::npos) break;
    from = dot + 1;
  }

  RemoveStaleSettingsCopies();
  RemovePartialUploads();
  LoadSettings();
  SayUnwritableFolders(*this);
  LoadLanguage(Setup.Lang);
  setWindowFlag(Qt::FramelessWindowHint, true);
  Zoom = 1;

  // Font directory: the first 57 bytes of the file; a shorter file fills what it has.
  FontInforData.fill(0);
  const QString fontFile = FindFileAnyCase(FsPath(AppDir + SysDir), "FontInforData.dat");
  if (!fontFile.isEmpty()) {
    QFile file(fontFile);
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray data = file.read(static_cast<qint64>(FontInforData.size()));
      std::memcpy(FontInforData.data(), data.constData(),
                  std::min(FontInforData.size(), static_cast<size_t>(data.size())));
    }
  }

  // Environment pages never survive a restart.
  for (char n : {'0', '1', '2'}) {
    const AnsiString envFile = AppDir + SysDir + "/EnvData" + n + ".dat";
    if (FileExists(envFile)) QFile::remove(FsPath(envFile));
  }

  LayoutMainWindow();

  // Before any host link opens: a page command that comes at once writes its section from
  // these settings, never from empty ones.
  LoadPageSettings();

  // What a kill left half done is finished or cleared before the first schedule load; the
  // conversion needs the page settings (message backgrounds) and the language texts.
  RemoveStaleSaveCopies();
  ConvertWaitingPlaylists();

  // Whether the links open is not looked at: each reports itself in the log, and on standard
  // error for whoever started the display.
  EchoLogToStderr = true;
  OpenHostLinkFromSettings();
  if (PortOpen) {
    OpenBoardLink(Setup.PortUse2, static_cast<uint8_t>(Setup.BaudRate2),
                  static_cast<uint8_t>(Setup.DTR2), static_cast<uint8_t>(Setup.RTS2));
  }
  EchoLogToStderr = false;

  WriteLog("", Setup.ShowTitleLeft + " " + QStringToCp949(Language.Text("Message", "LogMessage02")),
           kLogBlack);

  // The watchdog is started only when no process of its file name runs (a running one that
  // this user may not open counts as running).  Its start is not looked at.
  const AnsiString watchdog = AppDir + "Restart.exe";
  if (FindProcessId(watchdog) == 0) {
    StartDetachedProgram(FsPath(watchdog), {FsPath(AppDir)}, FsPath(AppDir));
  }

  BootTimer->start();
}

void TFormMain::FormShow() {
  // The window carries the stay-on-top flag from its creation; raising does not activate it.
  raise();
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
  // Shown by the program (a show the window manager reports is the manager's doing): looked
  // at from the event loop a moment later, whether it reached the screen.
  if (!event->spontaneous() && !ClosingDown) {
    // A showing of its own: a manager that does not act on it this time is said again, even
    // when the last such time ended with a hide before a look saw the window on the screen.
    WindowNotShownSaid = false;
    ShowWatchTimer->start();
    WatchStacking();
  }
}

void TFormMain::BootTimerTimer() {
  BootTimer->stop();
  // The start's own showing is no word: a hide or show that landed since the launch (a
  // host's, or the board's, which saves no hide) has set the window already and stands.
  if (!WindowWordLanded(Play)) {
    if (MainFormHide) {
      hide();
    } else {
      show();  // no word: a window a user minimised since the start stays so
    }
  }
  // Without a schedule the first on/off decision waits for DisplayTimer, and no brightness
  // is decided now.
  if (!FileExists(Setup.LastSchName)) return;
  DecideAtStartUp();
  const std::array<uint8_t, 24> table = BuildHourBright(Setup);
  std::copy(table.begin(), table.end(), HourBright.begin());
  if (!Setup.BrightnessAuto) BrightTimerTimer();
}

void TFormMain::FormCloseQuery() {
  // The close may come inside a wait (a signal or a key while a command waits for the
  // board): that wait ends at its next pass, and its handler finds nothing more to do.
  ClosingDown = true;
  ShowWatchTimer->stop();
  KeepOnTopTimer->stop();
  if (Preview) SetDisplayRunning(false);
  CloseAllLinks();
  LedBuffer.reset();
  SaveAndLogExit();
}

void TFormMain::SaveAndLogExit() {
  exitSaved_ = true;
  SaveSettings();
  SaveQueuedFiles();
  WriteLog("", Setup.ShowTitleLeft + " " + QStringToCp949(Language.Text("Message", "LogMessage01")),
           kLogBlack);
}

void TFormMain::SaveOnAbruptEnd() {
  if (exitSaved_) return;
  // Ended from inside the loop (the display's connection lost): the windows, the renderer and
  // the links cannot be taken down in order any more, but the files can still be written.
  ClosingDown = true;
  SaveAndLogExit();
}

void TFormMain::RequestExit() {
  if (Dialogs.ExitRequested) return;
  Dialogs.ExitRequested = true;
  // The waits that a Cancel can end end now; the plain pauses end on their own.
  WaitCancelled = 1;
  // Every pause and wait ends at its next pass, and host bytes that come from now on are left
  // unread: a host that keeps sending can no longer keep a handler running.
  ClosingDown = true;
  CloseModalWindows();
  // What waits in a nested loop (a dialog closing, a wait of a handler) finishes first: the
  // close then frees the renderer and the links, which such a handler may still be using.
  RunAtTopLevel(
      this,
      [this] {
        SetDisplayRunning(false);
        close();
      },
      [this] {
        // A box or dialog that opened meanwhile (a host command's, a page's) closes too.
        WaitCancelled = 1;
        CloseModalWindows();
      });
}

void TFormMain::CloseModalWindows() {
  QList<QWidget*> asked;
  const auto askOnce = [&asked](QWidget* window) {
    if (!window || asked.contains(window)) return false;
    asked << window;
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->reject();
    } else {
      window->close();
    }
    return true;
  };
  while (askOnce(QApplication::activePopupWidget())) {
  }
  while (askOnce(QApplication::activeModalWidget())) {
  }
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (event->spontaneous()) {
    // Asked by the window manager (its close button, Alt+F4, a panel): the same way out as F6
    // and SIGTERM, so the close never runs inside a handler that waits.
    event->ignore();
    RequestExit();
    return;
  }
  FormCloseQuery();
  event->accept();
  emit Closed();
}

bool TFormMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (IsWindowManagerClose(eventType, message)) {
    // Qt drops a close asked for a window that a modal dialog blocks (F3, F4, F5 open), and
    // the window manager would then be ignored.  Taken here whatever is open, it ends the
    // program as F6 does: queued, so no window closes while this event is delivered; the
    // exit rejects the open dialog, whose changes go as by Cancel.
    QMetaObject::invokeMethod(
        this, [this] { RequestExit(); }, Qt::QueuedConnection);
    return true;
  }
  return QWidget::nativeEvent(eventType, message, result);
}

#include "core/form_main.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegion>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "platform/fspath.h"

TFormMain* FormMain = nullptr;

namespace {
// The form colour, which the window shows nowhere: only the panel is visible.
const QColor kFormColor(240, 202, 166);

// Sets FormMain before any part of the window is constructed, so code reached from the
// constructor may already use it.
QWidget* RegisterFormMain(TFormMain* form, QWidget* parent) {
  FormMain = form;
  return parent;
}
}  // namespace

TFormMain::TFormMain(const QString& appDir, const QString& programName, QWidget* parent)
    : QWidget(RegisterFormMain(this, parent),
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FormMain");
  // Folder of the program, absolute, with a trailing separator; made the current folder.  It
  // keeps the file system's spelling, whatever characters name it.
  QString dir = QDir(appDir).absolutePath();
  if (!dir.endsWith('/')) dir += '/';
  AppDir = FolderPathBytes(dir);
  QDir::setCurrent(dir);
  settingsPath_ = AppDir + QStringToCp949(programName) + ".ini";

  CreateFolders();

  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFormColor);
  setPalette(pal);
  setAutoFillBackground(true);
  setCursor(Qt::BlankCursor);

  pnPreveiw = new QWidget(this);
  pnPreveiw->setObjectName("pnPreveiw");
  QPalette black = pnPreveiw->palette();
  black.setColor(QPalette::Window, Qt::black);
  pnPreveiw->setPalette(black);
  pnPreveiw->setAutoFillBackground(true);
  pnPreveiw->setCursor(Qt::BlankCursor);
  pnPreveiw->move(-1, -1);

  // The log memo lives in a panel that is never shown.
  Panel7 = new QWidget(this);
  Panel7->setObjectName("Panel7");
  Panel7->hide();
  auto* logLayout = new QVBoxLayout(Panel7);
  pnLog = new QLabel(Panel7);
  pnLog->setObjectName("pnLog");
  sbLogClear = new QToolButton(pnLog);
  sbLogClear->setObjectName("sbLogClear");
  RichEditLog = new QTextEdit(Panel7);
  RichEditLog->setObjectName("RichEditLog");
  RichEditLog->setReadOnly(true);
  // Nobody edits the memo, so nothing is to be undone: no undo step kept for every entry.
  RichEditLog->setUndoRedoEnabled(false);
  logLayout->addWidget(pnLog);
  logLayout->addWidget(RichEditLog);
  connect(sbLogClear, &QToolButton::clicked, RichEditLog, &QTextEdit::clear);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  NSetup = PopupMenu->addAction(QString());
  NSetup->setObjectName("NSetup");
  NDVISetup = PopupMenu->addAction(QString());
  NDVISetup->setObjectName("NDVISetup");
  NLogShow = PopupMenu->addAction(QString());
  NLogShow->setObjectName("NLogShow");
  CustomItem3 = PopupMenu->addSeparator();
  CustomItem3->setObjectName("CustomItem3");
  NExit = PopupMenu->addAction(QString());
  NExit->setObjectName("NExit");

  auto makeTimer = [this](const char* name, int ms) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    return t;
  };
  BootTimer = makeTimer("BootTimer", 500);
  BootTimer->setSingleShot(true);
  DisplayTimer = makeTimer("DisplayTimer", 1000);
  BrightTimer = makeTimer("BrightTimer", 1000);
  ClientTimer = makeTimer("ClientTimer", 1000);
  ShowWatchTimer = makeTimer("ShowWatchTimer", 1000);
  connect(ShowWatchTimer, &QTimer::timeout, this, &TFormMain::CheckWindowShown);
  KeepOnTopTimer = makeTimer("KeepOnTopTimer", 100);
  KeepOnTopTimer->setSingleShot(true);
  connect(KeepOnTopTimer, &QTimer::timeout, this, &TFormMain::KeepAboveOthers);

  Schedule = std::make_unique<_STItem[]>(kScheduleRows);
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);

  CreateLinkComponents();
  CreatePopupMenu();
}

TFormMain::~TFormMain() {
  FlushDeferredWrites();  // a windowed upload's last writes may still be held
  if (FormMain == this) FormMain = nullptr;
}

void TFormMain::CreateFolders() {
  DataDir = "Data/";
  ImageDir = DataDir + "Image";
  PlaylistDir = DataDir + "Playlist";
  VideoDir = DataDir + "Video";
  SysDir = "Sys";
  FontDir = SysDir + "/" + "Font";
  LangDir = SysDir + "/" + "Lang";
  LogDir = "Log";
  BackupDir = SysDir + "/" + "Backup";
  // Parents come before their children; a folder that cannot be made is reported later by
  // whatever needs it.
  for (const AnsiString* folder : {&DataDir, &ImageDir, &PlaylistDir, &VideoDir, &SysDir, &FontDir,
                                   &LangDir, &LogDir, &BackupDir}) {
    CreateFolder(AppDir + *folder);
  }
}

AnsiString TFormMain::DataPath(const AnsiString& folder, const AnsiString& name) const {
  return AppDir + WithSeparator(folder) + name;
}

void TFormMain::LayoutMainWindow() {
  move(Zoom * Setup.PreviewXPos, Zoom * Setup.PreviewYPos);
  const int panelWidth = Setup.ModuleWidth * 16 * Zoom + 2;
  const int panelHeight = Setup.ModuleHeight * 16 * Zoom + 2;
  pnPreveiw->setGeometry(-1, -1, panelWidth, panelHeight);
  resize(panelWidth + 3, panelHeight + 3);
  UpdateShapeMask();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateShapeMask();
}

// Only the panel is visible; the rest of the window is cut away by a shape mask, which
// works with or without a compositor.
void TFormMain::UpdateShapeMask() {
  if (!pnPreveiw) return;
  QRegion visible = QRegion(pnPreveiw->geometry()) & QRegion(rect());
  if (visible.isEmpty()) {
    clearMask();
  } else {
    setMask(visible);
  }
}

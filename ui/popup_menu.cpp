// The popup menu of the display, its keys F3 to F6, and the opening of the three dialogs.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>

#include "core/form_main.h"
#include "platform/application_events.h"
#include "platform/event_nesting.h"
#include "ui/dialog_support.h"
#include "ui/form_com_port.h"
#include "ui/form_dvi_com_port.h"
#include "ui/form_log.h"

namespace {

constexpr int kKeyF3 = 114;
constexpr int kKeyF4 = 115;
constexpr int kKeyF5 = 116;
constexpr int kKeyF6 = 117;

// Creates the dialog with the main window as owner, keeps it in `member` while it is shown
// modally, and frees it afterwards, once its loop has returned.  Returns the dialog's Tag.
template <typename Dialog>
int32_t ShowDialog(TFormMain& form, Dialog*& member) {
  // A dialog opened by its key while the popup menu is open replaces the menu.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (!popup->close()) break;
  }
  const QPointer<Dialog> dialog = new Dialog(&form);
  member = dialog;
  PlaceAtBottomCentre(dialog);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->exec();
  int32_t tag = 0;
  if (dialog) {
    if constexpr (requires { dialog->Tag; }) tag = dialog->Tag;
    delete dialog;
  }
  member = nullptr;
  return tag;
}

QFileDialog* MakeFileDialog(TFormMain& form) {
  auto* dialog = new QFileDialog(&form);
  // The same dialog on every desktop, and one that tests can drive.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  return dialog;
}

// Runs a dialog item once the key or click that asked for it has been delivered, from the main
// loop outside every other handler: the dialog's own loop must not run inside the key's
// handling, where the widget that got the key may be destroyed meanwhile.
// One at a time: a second key pressed before the first dialog opened is ignored like one
// pressed inside it.
void OpenDialogLater(TFormMain& form, void (TFormMain::*open)()) {
  if (form.Dialogs.DialogQueued || !form.MayOpenDialog()) return;
  form.Dialogs.DialogQueued = true;
  RunAtTopLevel(&form, [&form, open] {
    form.Dialogs.DialogQueued = false;
    (form.*open)();
  });
}

// Ends the program once the key or click has been delivered; the exit itself waits for the
// open dialogs and waits to unwind.
void ExitLater(TFormMain& form) {
  QMetaObject::invokeMethod(
      &form, [&form] { form.NExitClick(); }, Qt::QueuedConnection);
}

}  // namespace

void TFormMain::CreatePopupMenu() {
  connect(NSetup, &QAction::triggered, this,
          [this] { OpenDialogLater(*this, &TFormMain::NSetupClick); });
  connect(NDVISetup, &QAction::triggered, this,
          [this] { OpenDialogLater(*this, &TFormMain::NDVISetupClick); });
  connect(NLogShow, &QAction::triggered, this,
          [this] { OpenDialogLater(*this, &TFormMain::NLogShowClick); });
  connect(NExit, &QAction::triggered, this, [this] { ExitLater(*this); });
  // The right mouse button anywhere over the display opens the menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(mapToGlobal(at)); });
  Dialogs.ApplicationEvents1 = new TApplicationEvents(this);
  Dialogs.ApplicationEvents1->OnShortCut = [this](int key, bool& handled) {
    ApplicationEvents1ShortCut(key, handled);
  };
}

void TFormMain::ApplicationEvents1ShortCut(int virtualKey, bool&) {
  switch (virtualKey) {
    case kKeyF3:
      OpenDialogLater(*this, &TFormMain::NSetupClick);
      break;
    case kKeyF4:
      OpenDialogLater(*this, &TFormMain::NDVISetupClick);
      break;
    case kKeyF5:
      OpenDialogLater(*this, &TFormMain::NLogShowClick);
      break;
    case kKeyF6:
      ExitLater(*this);
      break;
    default:
      break;
  }
}

bool TFormMain::MayOpenDialog() const {
  return !Dialogs.ExitRequested && !QApplication::activeModalWidget();
}

void TFormMain::NSetupClick() {
  if (ComPortForm || !MayOpenDialog()) return;
  if (ShowDialog(*this, ComPortForm) == 1) SaveSettings();
}

void TFormMain::NDVISetupClick() {
  if (DVIComPortForm || !MayOpenDialog()) return;
  if (ShowDialog(*this, DVIComPortForm) == 1) SaveSettings();
}

void TFormMain::NLogShowClick() {
  if (LogForm || !MayOpenDialog()) return;
  ShowDialog(*this, LogForm);
}

void TFormMain::NExitClick() {
  RequestExit();
}

QFileDialog* TFormMain::SaveDialog() {
  if (!Dialogs.SaveDialog) Dialogs.SaveDialog = MakeFileDialog(*this);
  return Dialogs.SaveDialog;
}

QFileDialog* TFormMain::OpenDialog() {
  if (!Dialogs.OpenDialog) Dialogs.OpenDialog = MakeFileDialog(*this);
  return Dialogs.OpenDialog;
}

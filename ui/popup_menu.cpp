// The popup menu of the display, its keys F3 to F6, and the opening of the three dialogs.
#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "core/form_main.h"
#include "platform/application_events.h"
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
// modally, and frees it afterwards.  Returns the dialog's Tag.
template <typename Dialog>
int32_t ShowDialog(TFormMain& form, Dialog*& member) {
  auto* dialog = new Dialog(&form);
  member = dialog;
  PlaceAtBottomCentre(dialog);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->exec();
  int32_t tag = 0;
  if constexpr (requires { dialog->Tag; }) tag = dialog->Tag;
  delete dialog;
  member = nullptr;
  return tag;
}

QFileDialog* MakeFileDialog(TFormMain& form) {
  auto* dialog = new QFileDialog(&form);
  // The same dialog on every desktop, and one that tests can drive.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  return dialog;
}

}  // namespace

void TFormMain::CreatePopupMenu() {
  connect(NSetup, &QAction::triggered, this, [this] { NSetupClick(); });
  connect(NDVISetup, &QAction::triggered, this, [this] { NDVISetupClick(); });
  connect(NLogShow, &QAction::triggered, this, [this] { NLogShowClick(); });
  connect(NExit, &QAction::triggered, this, [this] { NExitClick(); });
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
      NSetupClick();
      break;
    case kKeyF4:
      NDVISetupClick();
      break;
    case kKeyF5:
      NLogShowClick();
      break;
    case kKeyF6:
      NExitClick();
      break;
    default:
      break;
  }
}

void TFormMain::NSetupClick() {
  if (ComPortForm) return;
  if (ShowDialog(*this, ComPortForm) == 1) SaveSettings();
}

void TFormMain::NDVISetupClick() {
  if (DVIComPortForm) return;
  if (ShowDialog(*this, DVIComPortForm) == 1) SaveSettings();
}

void TFormMain::NLogShowClick() {
  if (LogForm) return;
  ShowDialog(*this, LogForm);
}

void TFormMain::NExitClick() {
  SetDisplayRunning(false);
  close();
}

QFileDialog* TFormMain::SaveDialog() {
  if (!Dialogs.SaveDialog) Dialogs.SaveDialog = MakeFileDialog(*this);
  return Dialogs.SaveDialog;
}

QFileDialog* TFormMain::OpenDialog() {
  if (!Dialogs.OpenDialog) Dialogs.OpenDialog = MakeFileDialog(*this);
  return Dialogs.OpenDialog;
}

#pragma once
// Helpers of the dialog tests: a main window in a temporary program folder with its settings
// and language loaded, and a way to act inside a modal dialog's own loop.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "core/form_main.h"
#include "core/form_message.h"
#include "temp_app_dir.h"

// Runs `action` once the event loop turns, which is inside the modal loop of whatever the
// caller opens next.
inline void WhenOpen(std::function<void()> action) {
  QTimer::singleShot(0, std::move(action));
}

// While it lives, runs `action` with each modal window that becomes the active one (polled from
// the event loop every millisecond, so it also sees windows that queued work opens later);
// `action` is expected to close the window.  `count` counts the windows seen.
class ModalWatch {
 public:
  explicit ModalWatch(std::function<void(QWidget& modal)> action) {
    QObject::connect(&timer_, &QTimer::timeout, [this, action = std::move(action)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_) return;
      last_ = modal;
      ++count;
      action(*modal);
    });
    timer_.start(1);
  }
  int count = 0;

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
};

// Settings file text from "Key=Value" lines of section Main.
inline std::string MainSection(const std::string& lines) {
  return "[Main]\r\n" + lines;
}

// A main window whose settings come from `mainKeys` ("Key=Value\r\n" lines of [Main]) and
// whose language texts are loaded.
inline std::unique_ptr<TFormMain> MakeLoadedForm(const TempAppDir& dir,
                                                 const std::string& mainKeys) {
  dir.write("zebl-display.ini", MainSection(mainKeys));
  auto form = dir.makeForm();
  form->LoadSettings();
  form->LoadLanguage(form->Setup.Lang);
  form->LayoutMainWindow();
  return form;
}

// Where a dialog of `size` must stand: centred on the primary screen, its lower edge on the
// lower edge of the desktop.
inline QPoint BottomCentre(const QSize& size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return {(screen->geometry().width() - size.width()) / 2,
          screen->virtualGeometry().height() - size.height()};
}

// While it lives, every message box the window shows is answered at once with `button`
// (btnYes or btnNo) and its text kept.
class MessageBoxWatch {
 public:
  explicit MessageBoxWatch(TFormMain& form,
                           QPushButton* TFormMessage::*button = &TFormMessage::btnYes) {
    QObject::connect(&timer_, &QTimer::timeout, [this, &form, button] {
      if (!form.MessageForm || !form.MessageForm->isVisible()) return;
      texts << form.MessageForm->laMessage->text();
      (form.MessageForm->*button)->click();
    });
    timer_.start(5);
  }
  QStringList texts;

 private:
  QTimer timer_;
};

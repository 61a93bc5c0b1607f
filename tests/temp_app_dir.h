#pragma once
// A fresh program folder in a temporary directory for one test, with a main window in it, and
// the few things every test of a main window does to it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/form_main.h"
#include "platform/clock.h"

class TempAppDir {
 public:
  TempAppDir() { dir_.setAutoRemove(true); }
  QString path() const { return dir_.path(); }
  QString file(const QString& relative) const { return dir_.filePath(relative); }
  std::string read(const QString& relative) const {
    QFile f(file(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  }
  void write(const QString& relative, const std::string& bytes) const {
    QDir().mkpath(QFileInfo(file(relative)).path());
    QFile f(file(relative));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  std::unique_ptr<TFormMain> makeForm() const {
    return std::make_unique<TFormMain>(path(), QStringLiteral("zebl-display"));
  }
  // A form that its test hands bytes to itself, outside any event loop: nothing would take
  // up a host that gave way to the others, so none gives way (on a loaded machine one read
  // of many frames can take the display past a host's share of work).
  std::unique_ptr<TFormMain> makeFormFedByHand() const {
    std::unique_ptr<TFormMain> form = makeForm();
    form->HostRxYieldAfterMs = 0;
    return form;
  }

 private:
  QTemporaryDir dir_;
};

// The panel of `form`: `wide` x `high` modules of 16 x 16 pixels, in colour type `programType`
// (24: three bytes a pixel).
inline void SetScreen(TFormMain& form, int wide, int high, int programType = 24) {
  form.Setup.ModuleWidth = wide;
  form.Setup.ModuleHeight = high;
  form.Setup.ProgramType = programType;
}

// Ends a test's main window: playback stopped and the links closed while it is whole, the
// renderer's deferred deletes run, then the window itself; the clock's seams go back to the
// real clock, so the next test starts from nothing of this one.
inline void CloseForm(std::unique_ptr<TFormMain>& form) {
  if (form) {
    if (form->Preview) form->SetDisplayRunning(false);
    form->CloseAllLinks();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  form.reset();
  Clock::SetTickSource(nullptr);
  Clock::SetNowSource(nullptr);
  Clock::SetRandomSource(nullptr);
}

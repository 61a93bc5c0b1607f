// The main window reaches the screen, and comes back to it, whatever the window manager (or
// its absence, or a user) did with it:
// - a manager that was still starting when the window was shown may keep the map request
//   until some other X event comes, and the display would stay blank for good: asked again;
// - a window a user minimised, or another program unmapped, is brought back by the next word
//   that says the screen shows, and left alone until then;
// - with no manager nothing keeps a stay-on-top window on top: the display raises itself
//   above another program's window that covers it, but not for ever above one whose program
//   raises it again each time (keep_on_top.h).
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "core/form_main.h"
#include "core/keep_on_top.h"
#include "platform/clock.h"
#include "platform/window_mapping.h"

namespace {

// Starts `check` at a change of the top-level windows; the look itself runs from the event
// loop, so nothing is restacked while an event is being delivered.  Holds what the looks
// keep between them.
class TopLevelStackingFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  TopLevelStackingFilter(QTimer* check, QObject* parent) : QObject(parent), check_(check) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (IsTopLevelStackingEvent(eventType, message) && !check_->isActive()) check_->start();
    return false;
  }
  KeepOnTopRecord keepOnTop;

 private:
  QTimer* check_;
};

// The record of the looks of `form`, once they have begun.
KeepOnTopRecord* KeepOnTopOf(const TFormMain& form) {
  return form.StackingWatch ? &static_cast<TopLevelStackingFilter*>(form.StackingWatch)->keepOnTop
                            : nullptr;
}

// The native ids of the program's top-level windows other than `main` (its dialogs, boxes,
// menus and video window) that have one.
QList<uint32_t> OwnOtherWindows(const QWindow& main) {
  QList<uint32_t> own;
  for (const QWindow* other : QGuiApplication::topLevelWindows()) {
    if (other != &main && other->handle()) own << static_cast<uint32_t>(other->winId());
  }
  return own;
}

}  // namespace

void TFormMain::CheckWindowShown() {
  const QWindow* window = windowHandle();
  // Hidden again (a host's hide), closing, or gone native: nothing is waiting to be shown,
  // and asking again would undo the hide.
  if (ClosingDown || !isVisible() || !window) {
    ShowWatchTimer->stop();
    return;
  }
  // On the screen, a platform that shows its windows itself (offscreen), or a window the
  // manager holds minimised (a user's doing, left alone until the next word): done.  The
  // next time the manager does not act on the window is a time of its own, said again.
  const WindowMapping mapping = MappingOf(*window);
  if (mapping != WindowMapping::Unmapped || ManagerStateOf(*window) == ManagerState::Iconic) {
    // A manager that let the window go (a hide while it was held) and took it again may have
    // dropped its stay-on-top state meanwhile.
    if (mapping == WindowMapping::Mapped) AskForAboveState(*window);
    ShowWatchTimer->stop();
    WindowNotShownSaid = false;
    return;
  }
  if (!WindowNotShownSaid) {
    WindowNotShownSaid = true;
    WriteLog("",
             "The window manager has not shown the window yet: asking it again every second "
             "until it does",
             kLogBlack);
  }
  // The timer keeps running: asked again at every tick until the window is mapped.
  AskToMapAgain(*window);
}

void TFormMain::ShowMainWindow() {
  if (ClosingDown) return;
  ++WindowBringsBack;
  // Shown again: a window of another program that was let be above it is risen above again.
  if (KeepOnTopRecord* keepOnTop = KeepOnTopOf(*this)) ShownAgain(*keepOnTop);
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  if (!isVisible()) {
    show();  // raised, and looked at a second later (showEvent)
    return;
  }
  // Shown as the toolkit counts it, which a show leaves as it is: minimised by a user, or
  // unmapped by another program.  Mapped again, the manager restores or takes it anew.
  if (const QWindow* window = windowHandle()) {
    AskToMapAgain(*window);
    RaiseKeepingOwnAbove(*window, OwnOtherWindows(*window));
  }
  ShowWatchTimer->start();
}

void TFormMain::BringWindowBack() {
  if (isVisible()) ShowMainWindow();
}

void TFormMain::WatchStacking() {
  if (StackingWatch || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  if (!WatchTopLevelStacking()) return;
  auto* filter = new TopLevelStackingFilter(KeepOnTopTimer, this);
  StackingWatch = filter;
  qApp->installNativeEventFilter(filter);
  KeepOnTopTimer->start();  // a window that covers it already
}

void TFormMain::KeepAboveOthers() {
  const QWindow* window = windowHandle();
  if (ClosingDown || !isVisible() || !window) return;
  KeepOnTopRecord* keepOnTop = KeepOnTopOf(*this);
  if (!keepOnTop) return;
  KeepAboveOtherPrograms(*window, OwnOtherWindows(*window), [&](const QList<uint32_t>& covering) {
    const KeepOnTopStep step = DecideKeepOnTop(*keepOnTop, covering, Clock::MillisecondTick());
    if (step.say) {
      WriteLog("",
               "Another program keeps raising its window above the display's: the display "
               "stays below it until a word shows the display again",
               kLogBlack);
    }
    return step.raise;
  });
}

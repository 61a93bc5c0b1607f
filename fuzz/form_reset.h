#pragma once
// One main window for the life of a fuzz process, brought back before every input to the
// state a window has right after it is built in an empty program folder and has read the
// settings that folder gives (LoadSettings on a missing file).  Building and destroying two
// windows per input cost more than most inputs' own work; what a window holds is its
// subsystems' records, its child windows and timers, its geometry and log memo, and the
// folder's files, and each of these is put back here.
//
// A state that leaked from one input into the next would make a finding irreproducible, so
// `MatchesNewWindow` compares everything the handlers read of the reused window with a
// window built afresh in the same folder; the targets run it on their first inputs and then
// now and again (every input with ZEBL_FUZZ_CHECK_RESET=1).
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/form_main.h"
#include "core/settings_round_trip.h"
#include "fuzz_support.h"
#include "platform/client_socket.h"
#include "platform/com_port.h"
#include "platform/file_cache.h"
#include "platform/server_socket.h"
#include "platform/udp_server.h"
#include "playback/glyph_settings.h"

namespace fuzz {

namespace detail {

inline void Append(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += '=';
  out += value;
  out += '\n';
}

inline std::string Bytes(const void* data, size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

template <typename T>
std::string Num(T value) {
  return std::to_string(value);
}

inline std::string Text(const QString& text) {
  return text.toStdString();
}

inline std::string Rect(const QRect& r) {
  return Num(r.x()) + "," + Num(r.y()) + "," + Num(r.width()) + "x" + Num(r.height());
}

// Class and object names of every object below `object`, depth first, with the state of
// timers and widgets.
inline void Tree(const QObject* object, std::string& out, int depth) {
  // Other objects first, then windows, then the other widgets in their stacking order (the
  // order of the children list among them).
  auto group = [](const QObject* o) {
    return !o->isWidgetType() ? 0 : static_cast<const QWidget*>(o)->isWindow() ? 1 : 2;
  };
  for (int kind : {0, 1, 2}) {
    for (const QObject* child : object->children()) {
      if (group(child) != kind) continue;
      out += std::string(static_cast<size_t>(depth), ' ') + child->metaObject()->className() + " " +
             child->objectName().toStdString();
      if (const auto* timer = qobject_cast<const QTimer*>(child))
        out += timer->isActive() ? " active " + Num(timer->interval()) : " idle";
      if (const auto* widget = qobject_cast<const QWidget*>(child))
        out += " " + Rect(widget->geometry()) + (widget->isHidden() ? " hidden" : " shown");
      out += '\n';
      // A memo's own objects are Qt's; its text is compared instead.
      if (!qobject_cast<const QTextEdit*>(child)) Tree(child, out, depth + 1);
    }
  }
}

}  // namespace detail

// What the handlers and the property read of a window: its records field by field, its
// child objects, timers, geometry, captions and log memo, its links, and its folder's files.
inline std::string Fingerprint(const TFormMain& f) {
  using detail::Append;
  using detail::Bytes;
  using detail::Num;
  using detail::Text;
  std::string out;
  // Settings: every entry of the three tables and what is read alone.
  for (const std::string& line : settings_round_trip::Settings(const_cast<TFormMain&>(f)))
    out += line + '\n';
  Append(out, "OldLogDate", f.OldLogDate);
  Append(out, "Restart", Num(f.Restart));
  Append(out, "MainFormHide", Num(f.MainFormHide));
  for (const AnsiString* s : {&f.AppDir, &f.ImageDir, &f.DataDir, &f.VideoDir, &f.PlaylistDir,
                              &f.SysDir, &f.FontDir, &f.LangDir, &f.LogDir, &f.BackupDir})
    Append(out, "dir", *s);
  for (const AnsiString& part : f.VersionParts) Append(out, "VersionPart", part);
  for (const AnsiString& t : f.Setup.FileTypeText) Append(out, "FileTypeText", t);
  // Language.
  Append(out, "LanguageTexts", Num(f.Language.Count()));
  for (const QString& n : f.FileTypeNames) Append(out, "FileTypeName", Text(n));
  for (const QString& n : f.EffectTypeNames) Append(out, "EffectTypeName", Text(n));
  for (const QString& n : f.DirTypeNames) Append(out, "DirTypeName", Text(n));
  // Host link.
  Append(out, "HostRx", Bytes(&f.HostRx, sizeof f.HostRx));
  Append(out, "BoardRx", Bytes(&f.BoardRx, sizeof f.BoardRx));
  Append(out, "flags",
         Num(f.CrcFailed) + Num(f.RxStuffed) + Num(f.NoReplyWanted) + Num(f.CrcEnabled) + " " +
             Num(f.CommandLength) + " " + Num(f.HostRxPending.size()) + Num(f.HostRxRunning) +
             Num(f.HostRxParked.size()) + (f.HostRxSource ? "source" : ""));
  // The board's queue and the frames held for it.
  Append(out, "board",
         Num(f.BoardQueue.size()) + " " + Num(f.BoardQueuedOf.size()) + " " +
             Num(f.GoneBoardRequests.size()) + (f.BoardCurrent ? " current " : " none ") +
             Num(f.HostRxHolds.size()) + " " + Num(f.SourcesInHandler.size()) + " " +
             Num(f.PowerDecisionQueued) + Num(f.FrameFinishesLater) + Num(f.BoardContinuing) + " " +
             Num(f.BoardAwaited));
  Append(out, "StuffBuffer", Bytes(f.StuffBuffer.data(), f.StuffBuffer.size()));
  Append(out, "NameBuffer", Bytes(f.NameBuffer.data(), f.NameBuffer.size()));
  Append(out, "SentFrameText", f.SentFrameText);
  Append(out, "ResolvedAddress", f.ResolvedAddress);
  Append(out, "link",
         Num(f.LinkConnected) + Num(f.BoardAnswered) + (f.ServerClientSocket ? "client" : "") +
             (f.UdpBinding ? "udp" : "") + " " + Num(f.PortOpen) + Num(f.WaitCancelled));
  Append(out, "BoardAnswer", Bytes(f.BoardAnswer.data(), f.BoardAnswer.size()));
  Append(out, "Udp",
         f.UdpPeerAddress + "|" + f.UdpHostAddress + "|" + Num(f.UdpDrops.senders.size()) + "|" +
             Num(f.UdpOversizeDrops.senders.size()));
  for (bool d : f.DroppingOutput) out += d ? '1' : '0';
  out += '\n';
  Append(out, "open",
         Num(f.ComPort1->IsOpen()) + Num(f.ComPort2->IsOpen()) + Num(f.ClientSocket1->Active()) +
             Num(f.ServerSocket1->Active()) + Num(f.IdUDPServer->Active()));
  // Transfers.
  Append(out, "transfer",
         Num(f.Transfers.size()) + " " + Num(f.GoneTransfers.size()) + " " +
             Num(f.DepartedHosts.size()) + " " + Num(f.ImageSendingBlockCount) + " " +
             Num(f.TransferTotal) + " " + Num(f.TransferBlockSize));
  // Playback.
  Append(out, "playback",
         std::string(f.Preview ? "preview " : "") + Num(f.DisplayRunning) + " " +
             Num(f.ScheduleCount) + " " + Num(f.ScheduleIndex) + " " + Num(f.RepeatCount) + " " +
             Num(f.RepeatNo) + " " + Num(f.OneShotPending) + " " + Num(f.ActiveProgramType) + " " +
             Num(f.Play.play) + Num(f.Play.startUpPlays) + Num(f.Play.FillTestActive) + " " +
             Num(f.Play.placed.seq) + " " + Num(f.Play.powerOn) + Num(f.Play.powerByte) +
             Num(f.Play.powerPlaced.seq) + " " + Num(f.ScheduleSettingsChangedPlace.has_value()) +
             Num(f.ScheduleDecisionHeld.has_value()) + Num(f.ScheduleDecisionTaken.has_value()) +
             Num(f.FirmwareAbandonsToSay.size()) + " " + Num(f.PlayApplyPosted) +
             Num(f.PlayRestartDue) + Num(f.ScheduleTableSet) + " " +
             Num(f.Play.firmwareHolds.size()) + " " + Num(f.DisplayState) + " " +
             Num(f.LastBright) + " " + Num(f.LedBufferSize) + " " + Num(f.LedBufferAllocated) +
             (f.LedBuffer ? " led" : "") + " " + Num(f.Zoom) + (f.JpegImage ? " jpeg" : ""));
  Append(out, "Schedule", Bytes(f.Schedule.get(), sizeof(_STItem) * kScheduleRows));
  Append(out, "HourBright", Bytes(f.HourBright.data(), f.HourBright.size()));
  Append(out, "FontInforData", Bytes(f.FontInforData.data(), f.FontInforData.size()));
  Append(out, "StopGuardWord", f.Control.StopGuardWord);
  Append(out, "dialogs",
         std::string(f.MessageForm ? "message " : "") + (f.ComPortForm ? "com " : "") +
             (f.DVIComPortForm ? "dvi " : "") + (f.LogForm ? "log " : "") +
             (f.Dialogs.SaveDialog ? "save " : "") + (f.Dialogs.OpenDialog ? "open" : ""));
  // The window itself.
  Append(out, "window",
         detail::Rect(f.geometry()) + " " + detail::Rect(f.mask().boundingRect()) + " " +
             Num(f.mask().rectCount()) + (f.isHidden() ? " hidden " : " shown ") +
             Text(f.windowTitle()));
  for (const QAction* a : f.PopupMenu->actions()) Append(out, "action", Text(a->text()));
  Append(out, "memo", Text(f.RichEditLog->toPlainText()) + "|" + Text(f.pnLog->text()));
  detail::Tree(&f, out, 0);
  Append(out, "current", Text(QDir::currentPath()));
  Append(out, "FormMain", FormMain == &f ? "this" : "other");
  for (const auto& [name, bytes] : FolderContents(QString::fromStdString(f.AppDir)))
    Append(out, Text(name).c_str(), bytes.toStdString());
  return out;
}

class ReusedForm {
 public:
  // `appDir` is emptied and the window built in it, as a first start finds it; with
  // `readSettings` the start state is the window after LoadSettings (which makes an empty
  // settings file), else the window as its constructor leaves it.
  ReusedForm(QString appDir, bool readSettings)
      : appDir_(std::move(appDir)), readSettings_(readSettings) {
    if (!FreshFolder(appDir_)) std::abort();
    form_ = std::make_unique<TFormMain>(appDir_, QStringLiteral("zebl-display"));
    if (readSettings_) form_->LoadSettings();
    settings_ = *form_;
    language_ = *form_;
    hostLink_ = *form_;
    control_ = form_->Control;
    for (const QObject* child : form_->findChildren<QObject*>()) objects_.insert(child);
    objects_.insert(form_.get());
    for (QWidget* w : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!w->isWindow()) stacking_.push_back({w, w->isHidden()});
    hidden_ = form_->isHidden();
    for (const QWidget* w : QApplication::topLevelWidgets()) topLevel_.insert(w);
    for (QTimer* timer : form_->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
      timers_.push_back({timer, timer->isActive()});
    geometry_ = form_->geometry();
    panelGeometry_ = form_->pnPreveiw->geometry();
    mask_ = form_->mask();
    title_ = form_->windowTitle();
    for (const QAction* a : form_->PopupMenu->actions()) actions_.push_back(a->text());
    folders_ = {form_->DataDir, form_->ImageDir, form_->PlaylistDir, form_->VideoDir, form_->SysDir,
                form_->FontDir, form_->LangDir,  form_->LogDir,      form_->BackupDir};
    for (const AnsiString& sub : folders_) {
      // "Sys/Font" keeps "Sys" too.
      for (size_t end = sub.find('/'); end != AnsiString::npos; end = sub.find('/', end + 1))
        keepFolders_.insert(sub.substr(0, end));
      keepFolders_.insert(sub.back() == '/' ? sub.substr(0, sub.size() - 1) : sub);
    }
    glyphFile_ = GlyphSourceOf(*form_).glyphFilePath;
  }

  TFormMain& form() { return *form_; }
  const QString& folder() const { return appDir_; }

  // Brings the window and its folder back to the start state; false when the folder could
  // not be remade.
  bool Reset() {
    RestoreWindow();
    // The folder: emptied but for the data folders the constructor makes (made again where
    // gone or replaced by a file).
    if (!FreshFolder(appDir_, keepFolders_)) return false;
    for (const AnsiString& sub : folders_)
      QDir().mkpath(QString::fromStdString(form_->AppDir + sub));
    QDir::setCurrent(appDir_);  // the folder made anew
    if (readSettings_) form_->LoadSettings();
    return true;
  }

  // Brings the window back to the state it had when built (before LoadSettings when the
  // start state has it), leaving the folder as it stands: as a new window built on this
  // folder would find it.
  TFormMain& RestoreWindow() {
    TFormMain& f = *form_;
    FormMain = &f;
    QDir::setCurrent(appDir_);
    // Playback stopped as a stop command stops it: the renderer goes.
    if (f.Preview || f.DisplayRunning) f.SetDisplayRunning(false);
    f.CloseAllLinks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Windows and objects the handlers made (message boxes, renderer, movie players): each
    // one whose parent is part of the window as built goes, with whatever it holds.
    std::vector<QObject*> added;
    for (QObject* child : f.findChildren<QObject*>()) {
      if (!objects_.count(child) && objects_.count(child->parent())) added.push_back(child);
    }
    for (QObject* child : added) delete child;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!topLevel_.count(w)) delete w;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [timer, active] : timers_) {
      if (!active)
        timer->stop();
      else if (!timer->isActive())
        timer->start();
    }
    // The records.  Those that own buffers start from their initial values as the
    // constructor leaves them; the schedule table is kept and zeroed.  The settings read at
    // the start are put back too: LoadSettings takes a missing key's value from the field
    // for some keys, and reading a file again gives the same fields whatever they held
    // before, once they hold what an empty file gives.
    static_cast<SettingsState&>(f) = settings_;
    static_cast<LanguageState&>(f) = language_;
    static_cast<HostLinkState&>(f) = hostLink_;
    static_cast<TransferState&>(f) = TransferState{};
    std::unique_ptr<_STItem[]> schedule = std::move(f.Schedule);
    std::memset(static_cast<void*>(schedule.get()), 0, sizeof(_STItem) * kScheduleRows);
    static_cast<PlaybackState&>(f) = PlaybackState{};
    f.Schedule = std::move(schedule);
    f.Control = control_;
    f.MessageForm = nullptr;
    // The window as built.
    for (const auto& [w, hidden] : stacking_) {
      w->raise();
      if (w->isHidden() != hidden) w->setHidden(hidden);
    }
    if (f.isHidden() != hidden_) f.setHidden(hidden_);
    f.setGeometry(geometry_);
    f.pnPreveiw->setGeometry(panelGeometry_);
    if (mask_.isEmpty())
      f.clearMask();
    else
      f.setMask(mask_);
    f.setWindowTitle(title_);
    const QList<QAction*> actions = f.PopupMenu->actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(actions_.size()); ++i)
      actions[i]->setText(actions_[static_cast<size_t>(i)]);
    f.RichEditLog->clear();
    ForgetCachedFile(glyphFile_);
    return f;
  }

  // Whether the window, restored on the folder as it stands and then given `prepare` (by
  // default LoadSettings when the start state has it), reads as a window built afresh on the
  // same folder and given the same; prints what differs.
  bool MatchesNewWindow(const std::function<void(TFormMain&)>& prepare = {}) {
    const auto ready = [&](TFormMain& f) {
      if (prepare)
        prepare(f);
      else if (readSettings_)
        f.LoadSettings();
    };
    ready(RestoreWindow());
    const std::string reused = Fingerprint(*form_);
    std::string built;
    {
      auto fresh = std::make_unique<TFormMain>(appDir_, QStringLiteral("zebl-display"));
      ready(*fresh);
      built = Fingerprint(*fresh);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FormMain = form_.get();
    if (reused == built) return true;
    std::fprintf(stderr, "the reused window differs from a new one:\n");
    size_t at = 0;
    while (at < reused.size() && at < built.size() && reused[at] == built[at]) ++at;
    auto lineAt = [at](const std::string& text) {
      const size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
      return text.substr(start, std::min<size_t>(text.find('\n', at) - start, 300));
    };
    std::fprintf(stderr, "  reused: %s\n  new:    %s\n", lineAt(reused).c_str(),
                 lineAt(built).c_str());
    return false;
  }

  // Whether to run MatchesNewWindow for this input: on the first inputs and on every 500th
  // after, on every one with ZEBL_FUZZ_CHECK_RESET=1.
  bool CheckThisRun() {
    static const bool always = qEnvironmentVariableIntValue("ZEBL_FUZZ_CHECK_RESET") == 1;
    const uint64_t run = runs_++;
    return always || run < 20 || run % 500 == 0;
  }

 private:
  QString appDir_;
  bool readSettings_;
  std::unique_ptr<TFormMain> form_;
  SettingsState settings_;
  LanguageState language_;
  HostLinkState hostLink_;
  ControlState control_;
  std::set<const QObject*> objects_;
  std::vector<std::pair<QWidget*, bool>> stacking_;  // and whether hidden
  bool hidden_ = true;
  std::set<const QWidget*> topLevel_;
  std::vector<std::pair<QTimer*, bool>> timers_;
  QRect geometry_;
  QRect panelGeometry_;
  QRegion mask_;
  QString title_;
  std::vector<QString> actions_;
  std::vector<AnsiString> folders_;
  std::set<std::string> keepFolders_;
  AnsiString glyphFile_;
  uint64_t runs_ = 0;
};

// The receive loop's work clock (HostLinkState::HostRxWorkClock) for one input: it moves on
// by `stepMs` at every read, from 0, so a host gives way after the same frames whatever the
// machine's load.  Set after every Reset, which gives the window its steady clock back.
inline void StepWorkClock(HostLinkState& state, int64_t stepMs) {
  state.HostRxWorkClock = [now = int64_t{0}, step = stepMs * 1000000]() mutable {
    return now += step;
  };
}

// What the event loop would do for hosts that gave way, at once and in order: each one's
// take-up runs (its held bytes are fed, and it may give way again) until none is left.
// `takeUp` is the window's TakeUpYieldedHost or the target's own.
// Bounded: a take-up put off (a frame still handled) would otherwise be tried for ever.
inline void TakeUpYieldedHosts(TFormMain& f, const std::function<void(const void*)>& takeUp) {
  constexpr int kRounds = 1 << 16;  // far more than the frames an input can hold
  for (int round = 0; round < kRounds && !f.HostRxHeldForTakeUp.empty(); ++round) {
    f.HostRxTakeUpsToPost.clear();  // run here, not posted
    const std::set<const void*> held = f.HostRxHeldForTakeUp;
    for (const void* source : held) takeUp(source);
  }
}

// The window a target reuses for its whole run, built in the program folder below the
// target's scratch folder (ProcessFolder); Qt must be started.  Aborts when the folder cannot
// be made: no run could mean anything without it.
inline ReusedForm* NewReusedForm(const char* target, bool readSettings) {
  const QString& folder = ProcessFolder(target);
  if (folder.isEmpty()) std::abort();
  const KeepCurrentFolder keep;
  return new ReusedForm(folder + "/app", readSettings);
}

}  // namespace fuzz

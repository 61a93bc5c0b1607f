#include "playback/form_movie.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "core/form_main.h"
#include "platform/media_player.h"
#include "playback/content_file.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"

namespace {
constexpr int kEndDelayMs = 50;
}  // namespace

void RaiseBelowOpenPopup(QWidget& window) {
  window.raise();
  if (QWidget* popup = QApplication::activePopupWidget()) popup->raise();
}

// The video window shows afresh at every video item, each loop of a short video included, and
// hides at its end, while the popup menu opened over it may be open.  Qt closes every open
// popup when a plain top-level window is shown, so this is a tool window (kept above its owner
// all the same); and one that never takes the input focus: a click would give it the focus,
// its hiding would then leave the application without one, and Qt closes the popups of an
// application that loses the focus.  The keys stay with the main window.
TFormMovie::TFormMovie(TFormPreview* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      owner_(owner) {
  setObjectName("FormMovie");
  setWindowTitle("FormMovie");
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  resize(360, 340);
  setCursor(Qt::BlankCursor);
  MSMediaPlayer1 = new TMSMediaPlayer(this);
  MSMediaPlayer1->setObjectName("MSMediaPlayer1");
  MSMediaPlayer1->setGeometry(1, 1, 0, 0);
  MSMediaPlayer1->hide();
  MSMediaPlayer1->setCursor(Qt::BlankCursor);
  MSMediaPlayer1->OnEndOfStream = [this] { MSMediaPlayer1EndOfStream(); };
  MSMediaPlayer1->OnError = [this](const QString& message) { MSMediaPlayer1Error(message); };
  MSMediaPlayer1->OnMouseDown = [this](Qt::MouseButton button, QPoint at) {
    MSMediaPlayer1MouseDown(button, at);
  };
}

bool TFormMovie::IsCurrent() const {
  // Only the renderer in charge and its video of the moment: a window of a renderer being
  // replaced, or one kept for the next video item, ends nothing.
  const TFormPreview* preview = owner_->Owner()->Preview;
  return preview && preview == owner_ && owner_->Movie == this;
}

void TFormMovie::EndItemSoon() {
  if (!IsCurrent()) return;
  TFormPreview* preview = owner_;
  preview->DisplayTimer->SetInterval(kEndDelayMs);
  preview->DisplayTimer->SetEnabled(true);
}

bool TFormMovie::OpenAndPlayMovie() {
  TFormMain& main = *owner_->Owner();
  const QString path = FindContentFile(main.AppDir + main.VideoDir, owner_->ContentText);
  TMSMediaPlayer& player = *MSMediaPlayer1;
  player.show();
  player.Open(QString());
  player.AutoStart = true;
  player.FileName = path;
  player.setGeometry(rect());
  player.raise();
  player.Open(player.FileName);
  // No wait for the playing state: this runs inside a host command or another item's end,
  // which must return before anything else happens.  The player's end or error event, or a
  // scan that finds it not playing, ends the item later.
  player.AutoStart = false;
  show();
  FormShow();
  owner_->MovieScanTimer->start();
  return true;
}

void TFormMovie::FormShow() {
  RaiseBelowOpenPopup(*this);
}

void TFormMovie::MSMediaPlayer1EndOfStream() {
  if (!IsCurrent()) return;
  MSMediaPlayer1->Pause();
  EndItemSoon();
}

void TFormMovie::MSMediaPlayer1Error(const QString&) {
  if (!IsCurrent()) return;
  owner_->LogMovieFailure();
  EndItemSoon();
}

void TFormMovie::MSMediaPlayer1MouseDown(Qt::MouseButton button, QPoint globalPos) {
  if (button != Qt::RightButton) return;
  if (QMenu* menu = owner_->Owner()->PopupMenu) menu->popup(globalPos);
}

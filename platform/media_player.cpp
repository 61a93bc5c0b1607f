#include "platform/media_player.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QUrl>
#include <QVideoWidget>

TMSMediaPlayer::TMSMediaPlayer(QWidget* parent) : QWidget(parent) {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  video_ = new QVideoWidget(this);
  video_->setAspectRatioMode(Qt::IgnoreAspectRatio);  // the video fills the panel
  video_->installEventFilter(this);
  video_->setGeometry(rect());
  player_ = new QMediaPlayer(this);
  player_->setVideoOutput(video_);
  // The default output of the moment; without an audio device the backend plays the video
  // silent and reports no error for the missing sound.
  audio_ = new QAudioOutput(this);
  player_->setAudioOutput(audio_);
  QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, this,
                   [this](QMediaPlayer::MediaStatus status) {
                     if (status == QMediaPlayer::EndOfMedia) {
                       Deliver(Event::EndOfStream, QString());
                     } else if (status == QMediaPlayer::InvalidMedia) {
                       Deliver(Event::Error, QStringLiteral("invalid media"));
                     }
                   });
  QObject::connect(player_, &QMediaPlayer::errorOccurred, this,
                   [this](QMediaPlayer::Error error, const QString& message) {
                     if (error != QMediaPlayer::NoError) Deliver(Event::Error, message);
                   });
}

TMSMediaPlayer::~TMSMediaPlayer() {
  OnEndOfStream = nullptr;
  OnError = nullptr;
  OnMouseDown = nullptr;
  player_->stop();
  // The backend reads the open file until it is gone: it goes before the file does.
  delete player_;
  player_ = nullptr;
}

int TMSMediaPlayer::PlayState() const {
  switch (player_->playbackState()) {
    case QMediaPlayer::PlayingState:
      return 2;
    case QMediaPlayer::PausedState:
      return 1;
    default:
      return 0;
  }
}

bool TMSMediaPlayer::HasStarted() const {
  const QMediaPlayer::MediaStatus status = player_->mediaStatus();
  return status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia ||
         status == QMediaPlayer::EndOfMedia || player_->position() > 0;
}

void TMSMediaPlayer::Open(const QString& fileName) {
  ++generation_;
  errorReported_ = false;
  live_ = !fileName.isEmpty();
  if (fileName.isEmpty()) {
    player_->stop();
    player_->setSource(QUrl());
    return;
  }
  // The file reaches the backend through a device it reads on this thread, not by its name.
  // Opening a named file, the backend seeks to the start right after it lets the decoders run,
  // and that seek races with the decoders adding their outputs on their own threads: now and
  // then the two block each other for good, or the seek meets a half-connected output, asks
  // the stream to end at position 0, and the video ends at its first picture.  A device is
  // read only from the event loop, so nothing is decoded until that seek is over.
  auto file = std::make_unique<QFile>(fileName);
  if (!file->open(QIODevice::ReadOnly)) {
    player_->stop();
    player_->setSource(QUrl());
    Deliver(Event::Error, file->errorString());
    return;
  }
  player_->setSourceDevice(file.get(), QUrl::fromLocalFile(fileName));
  // The backend holds on to the device it was last given, even once unloaded: the previous
  // file is closed only now that the new one has taken its place.
  file_ = std::move(file);
  if (AutoStart) player_->play();
}

void TMSMediaPlayer::Play() {
  live_ = !player_->source().isEmpty();
  player_->play();
}

void TMSMediaPlayer::Pause() {
  // At the end of its stream the backend already holds the last picture, stopped.  Its pause
  // would rewind to the start (a seek and a new preroll) and show the first picture again,
  // with decoding running just as the caller unloads the file.
  if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) return;
  player_->pause();
}

void TMSMediaPlayer::Stop() {
  live_ = false;
  player_->stop();
}

void TMSMediaPlayer::Deliver(Event event, const QString& message) {
  if (!live_) return;
  // Queued: the backend reports from inside setSource, play and stop as well, and the
  // handlers end items; they run from the event loop, once the caller has returned.
  const uint64_t generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, event, message, generation] {
        if (generation != generation_ || !live_) return;  // another file, or stopped
        if (event == Event::EndOfStream) {
          if (OnEndOfStream) OnEndOfStream();
          return;
        }
        if (errorReported_) return;
        errorReported_ = true;
        if (OnError) OnError(message);
      },
      Qt::QueuedConnection);
}

void TMSMediaPlayer::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event->button(), event->globalPosition().toPoint());
}

void TMSMediaPlayer::resizeEvent(QResizeEvent*) {
  video_->setGeometry(rect());
}

bool TMSMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
  // Clicks on the picture are the control's own clicks.
  if (watched == video_ && event->type() == QEvent::MouseButtonPress) {
    mousePressEvent(static_cast<QMouseEvent*>(event));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

#pragma once
// TMSMediaPlayer: the media player control of the video window, on QMediaPlayer and a
// QVideoWidget (GStreamer backend: QT_MEDIA_BACKEND=gstreamer).  The control is used only
// through these properties, methods and events; PlayState is 0 stopped, 1 paused, 2 playing.
#include <QString>
#include <QWidget>
#include <functional>

class QMediaPlayer;
class QVideoWidget;

class TMSMediaPlayer : public QWidget {
 public:
  explicit TMSMediaPlayer(QWidget* parent);
  ~TMSMediaPlayer() override;

  // Settings of the original control; the stand-in shows no controls or menu of its own.
  bool ClickToPlay = true;
  bool ShowControls = true;
  bool EnableContextMenu = true;
  // Opening a file with AutoStart set starts playing it.
  bool AutoStart = true;
  QString FileName;

  int PlayState() const;
  // True once the file has really begun to play (frames decoded, or its end reached); a
  // player can report the playing state for a file it never manages to start.
  bool HasStarted() const;
  // An empty name unloads the player; any other opens that file (and plays with AutoStart).
  void Open(const QString& fileName);
  void Play();
  void Pause();
  void Stop();

  // Events, delivered on the GUI thread.  An error also comes for a file the backend
  // cannot read or decode (missing, empty, corrupt).
  std::function<void()> OnEndOfStream;
  std::function<void(const QString& message)> OnError;
  std::function<void(Qt::MouseButton button, QPoint globalPos)> OnMouseDown;

  // The picture surface (tests watch its frames through its video sink).
  QVideoWidget* VideoWidget() const { return video_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportError(const QString& message);

  QMediaPlayer* player_ = nullptr;
  QVideoWidget* video_ = nullptr;
  bool errorReported_ = false;  // one error event per opened file
};

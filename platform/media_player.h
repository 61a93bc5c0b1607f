#pragma once
// TMSMediaPlayer: the media player control of the video window, on QMediaPlayer and a
// QVideoWidget (GStreamer backend: QT_MEDIA_BACKEND=gstreamer), its sound on the default audio
// output (none: the video plays silent).  The control is used only through these properties,
// methods and events; PlayState is 0 stopped, 1 paused, 2 playing.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QAudioOutput;
class QFile;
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
  // Returns at once: the file's end or failure comes later as an event.
  void Open(const QString& fileName);
  void Play();
  void Pause();
  void Stop();

  // Events, delivered on the GUI thread from the event loop, never from inside a call of this
  // control.  An error also comes for a file the backend cannot read or decode (missing,
  // empty, corrupt).  Only the file opened last, while it was not stopped, raises them: what
  // the backend still reports of an earlier file, or after Stop, is dropped.
  std::function<void()> OnEndOfStream;
  std::function<void(const QString& message)> OnError;
  std::function<void(Qt::MouseButton button, QPoint globalPos)> OnMouseDown;

  // The picture surface (tests watch its frames through its video sink).
  QVideoWidget* VideoWidget() const { return video_; }
  // The sound output (the default audio device when the player was made).
  QAudioOutput* AudioOutput() const { return audio_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Event { EndOfStream, Error };
  // Queues the event for the file of the moment; it is raised if that file is still the one
  // open and not stopped when the event loop gets to it.
  void Deliver(Event event, const QString& message);

  QMediaPlayer* player_ = nullptr;
  QVideoWidget* video_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  std::unique_ptr<QFile> file_;  // the file the backend reads, kept until the next one
  uint64_t generation_ = 0;     // counts Open calls: the events' file
  bool live_ = false;           // a file is open and not stopped
  bool errorReported_ = false;  // one error event per opened file
};

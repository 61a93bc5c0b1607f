#pragma once
// TFormMovie: the borderless video window laid over the display panel while a video item
// plays.  It holds the media player control; the player's end of stream and errors end the
// item through the renderer's DisplayTimer (50 ms), a right click opens the main popup menu.
#include <QWidget>

class TFormPreview;
class TMSMediaPlayer;

// Raises a top-level window of the display (the main window or the video window), then an
// open popup menu over it again: both are raised at every video item and every second while a
// video plays, and would otherwise cover the menu a person opened over the video.
void RaiseBelowOpenPopup(QWidget& window);

class TFormMovie : public QWidget {
 public:
  // A top-level (tool) window owned by the renderer: no border, black, 360 x 340 until placed,
  // no mouse cursor.
  explicit TFormMovie(TFormPreview* owner);

  TMSMediaPlayer* MSMediaPlayer1 = nullptr;

  // Opens the renderer's content file of Data/Video, starts it and returns without waiting
  // for it to play.  False when it could not be started: the item then ends 50 ms later.
  bool OpenAndPlayMovie();
  void FormShow();
  void MSMediaPlayer1EndOfStream();
  void MSMediaPlayer1Error(const QString& message);
  void MSMediaPlayer1MouseDown(Qt::MouseButton button, QPoint globalPos);

 private:
  // True while this is the video of the renderer in charge.
  bool IsCurrent() const;
  // The renderer's DisplayTimer at 50 ms: the item ends.
  void EndItemSoon();

  TFormPreview* owner_;
};

// The renderer's loader of FileType 4 ("Video"): module animations (".ani", ".frm" in
// Data/Video) whose frames the display tick shows one per tick, and videos (any other
// extension) played in the video window over the panel; with the renderer's video handlers.
//
// A missing, empty, short or corrupt animation ends its item after 100 ms with "Can't read
// file." in red; so does an Fps of 0 without an item speed (no interval).  A video ends its
// item 50 ms after the end of its stream, an error or a scan that finds it stopped; a video
// that never really starts playing within kStartScans scans counts as failed (red line), so a
// player that hangs cannot stall the display.
//
// Nothing on the video path runs the event loop: opening a video starts it and returns, and
// stopping one does not wait for the player.  Its end always comes through DisplayTimer, from
// the event loop, so no item starts inside another item's start or failure, and a host command
// can never release the renderer under a video handler.
#include <QTimer>
#include <algorithm>

#include "core/form_main.h"
#include "platform/media_player.h"
#include "platform/raster.h"
#include "playback/animation_file.h"
#include "playback/content_file.h"
#include "playback/form_movie.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/page_finish.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kFrameKind = 4;  // DrawModuleData: new bitmap, frame from a byte offset
constexpr int kVideoEndDelayMs = 50;
// Scans (1 s each) a video may take to really start before it counts as failed.
constexpr int kStartScans = 5;
// Animation files larger than this are no LED content.
constexpr int64_t kMaxAnimationFileBytes = 256LL * 1024 * 1024;

QString MessageText(const TFormMain& main, const char* key, const char* fallback) {
  const QString text = main.Language.Text("Message", key);
  return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

void TFormPreview::LoadAnimationItem(bool start) {
  TFormMain& main = *Owner();
  if (!start) {
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    MovieScanTimer->stop();
    RemoveCompositionScratch(main);
    if (Movie) {
      main.move(main.Setup.PreviewXPos, main.y());
      RaiseBelowOpenPopup(main);
      DestroyMovie();
    }
    if (PageImage) {
      delete PageImage;
      PageImage = nullptr;
      main.FreeLedBuffer();
      BGData.clear();
    }
    return;
  }

  Media.MovieScansWithoutStart = 0;
  Media.MovieFailureLogged = false;
  AreaWidth[0] = PaintBox->Canvas.width();
  AreaHeight[0] = PaintBox->Canvas.height();
  PageHeight = AreaHeight[0];
  PaintBox->Canvas.fill(Qt::black);
  PaintBox->update();
  PageImage = new TFormTextImage(this);
  PageImage->SetImageSize(AreaWidth[0], AreaHeight[0]);

  const AnsiString name = ContentText;
  auto refuse = [&] {
    LogItemFailure(name + " " + QStringToCp949(MessageText(main, "Message31", "Can't read file.")));
    Phase = PhaseEnd;
    DisplayTimer->SetInterval(100);
    DisplayTimer->SetEnabled(true);
  };
  const QString path = FindContentFile(main.AppDir + main.VideoDir, name);
  if (path.isEmpty()) return refuse();

  const AnsiString ext = LowerExtension(name);
  if (ext != ".ani" && ext != ".frm") {
    // A video, in the video window over the panel.
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    DestroyMovie();
    Movie = Media.SpareMovie ? Media.SpareMovie : new TFormMovie(this);
    Media.SpareMovie = nullptr;
    const QPoint at = main.geometry().topLeft();
    Movie->setGeometry(at.x(), at.y(), PaintBox->width() + 2, PaintBox->height() + 2);
    Movie->MSMediaPlayer1->ClickToPlay = false;
    Movie->MSMediaPlayer1->ShowControls = false;
    Movie->MSMediaPlayer1->EnableContextMenu = false;
    if (Movie->OpenAndPlayMovie()) {
      RaiseBelowOpenPopup(*Movie);
      MovieScanTimer->start();
    } else {
      DisplayTimer->SetInterval(kVideoEndDelayMs);
      DisplayTimer->SetEnabled(true);
    }
    return;
  }

  // An animation: the whole file is read; every frame it counts must be in it.
  const std::optional<QByteArray> bytes = ReadContentFile(path, kMaxAnimationFileBytes);
  if (!bytes || bytes->isEmpty()) return refuse();
  AnimationFile animation = ReadAnimationFile(*bytes, ext == ".ani");
  if (!animation.Readable) return refuse();
  const _STAniHeader& header = animation.Header;
  FrameWidth = header.Width;
  FrameHeight = header.Height;
  FrameCount = header.Frames;
  ContentColorMode = header.ColorMode;
  FrameBytes = animation.FrameBytes;
  if (ext == ".ani") {
    std::copy(animation.PageHeader.begin(), animation.PageHeader.end(), PageHeader.begin());
    constexpr size_t kWidthModules = 13, kHeightModules = 14, kColorMode = 15;
    PageHeader[kColorMode] = header.ColorMode;
    if (PageHeader[kWidthModules] > main.Setup.ModuleWidth ||
        PageHeader[kHeightModules] > main.Setup.ModuleHeight)
      return refuse();
  }
  // Fps 0 gives no interval: without an item speed the animation cannot be timed.
  if (Item.ItemSpeed == 0 && header.Fps == 0) return refuse();
  std::copy(animation.Data.begin(), animation.Data.end(),
            main.AllocateLedBuffer(animation.Data.size()));
  const int64_t interval =
      Item.ItemSpeed != 0 ? int64_t{Item.ItemSpeed} * 10 : int64_t{1000} / header.Fps;
  TickInterval =
      static_cast<int32_t>(std::clamp<int64_t>(interval, TMMTimer::MinimumPeriod(), 1000000));

  main.DrawModuleData(PageImage->Image1, 0, ContentColorMode, kFrameKind, FrameHeight / 16,
                      FrameWidth / 16, 0);
  if (Zoom > 1) {
    QImage& frame = PageImage->Image1;
    QImage large = MakeBitmap(FrameWidth * Zoom, FrameHeight * Zoom);
    StretchBltHalftone(large, 0, 0, large.width(), large.height(), frame, 0, 0, frame.width(),
                       frame.height());
    frame = std::move(large);
  }

  AreaStep[0] = 1;  // frame 0 is drawn: the tick shows it and draws frame 1
  PageIndex = 0;
  PageNumber = 1;
  PageChanged = 0;
  TallScrollPasses[0] = 0;
  TallScrollDir[0] = 0;
  AreaExtraPages = {0, 0, 0};
  AreaWidth[1] = AreaWidth[0];
  AreaDone = {0, 1, 1};
  AreaDoneAtStart = AreaDone;
  FirstHoldDone = 0;
  DisplayTick();
  ImageTimer->SetInterval(static_cast<uint32_t>(TickInterval));
  ImageTimer->SetEnabled(true);
  DisplayTimer->SetEnabled(false);
  DisplayTimer->SetInterval(HoldTime == 0 ? 10u : static_cast<uint32_t>(HoldTime) * 500u);
}

bool TFormPreview::StopMovie() {
  MovieScanTimer->stop();
  raise();
  // No wait for the player to report the stop: from here on it raises no events, and the
  // caller releases the item (and maybe this renderer) right after.
  if (Movie) Movie->MSMediaPlayer1->Stop();
  return true;
}

void TFormPreview::DestroyMovie() {
  if (!Movie) return;
  TFormMovie* movie = Movie;
  Movie = nullptr;
  movie->hide();
  // Unloaded and kept for the next video item rather than deleted (see MediaState): events
  // the player still delivers for the old file are dropped, as the window is no longer Movie.
  movie->MSMediaPlayer1->Open(QString());
  if (Media.SpareMovie)
    delete movie;
  else
    Media.SpareMovie = movie;
}

void TFormPreview::MovieScanTimerTimer() {
  MovieScanTimer->stop();
  TFormPreview* preview = Owner()->Preview;
  if (preview != this || !Movie) {
    MovieScanTimer->start();
    return;
  }
  RaiseBelowOpenPopup(*Movie);
  TMSMediaPlayer& player = *Movie->MSMediaPlayer1;
  const bool stalled = !player.HasStarted() && ++Media.MovieScansWithoutStart >= kStartScans;
  if (stalled) LogMovieFailure();
  if (player.PlayState() != 2 || stalled) {
    DisplayTimer->SetInterval(kVideoEndDelayMs);
    DisplayTimer->SetEnabled(true);
    return;
  }
  MovieScanTimer->start();
}

void TFormPreview::KeepMovieOnTop() {
  if (!Movie) return;
  const QPoint at = Owner()->geometry().topLeft();
  Movie->move(at.x() - 1, at.y() - 1);
  RaiseBelowOpenPopup(*Movie);
}

void TFormPreview::LogMovieFailure() {
  if (Media.MovieFailureLogged) return;
  Media.MovieFailureLogged = true;
  TFormMain& main = *Owner();
  LogItemFailure(ContentText + " " +
                 QStringToCp949(MessageText(main, "Message31", "Can't read file.")));
}

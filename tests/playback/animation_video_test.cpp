// Animation and video items through the real renderer (no window shown): module animations
// step through their frames on ImageTimer at the item's interval, videos made here with
// GStreamer play in the video window and end their items, and files that cannot be played end
// their items with a red line while playback goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <map>
#include <string>
#include <tuple>

#include "coded_pages.h"
#include "picture_files.h"
#include "platform/media_player.h"
#include "playback/form_movie.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"

namespace {

using namespace picture_files;

class Animations : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    Write("Data/Image/next.bmp", Bmp(CodedPicture({128, 64}), 24));
    for (int k = 0; k < 4; ++k) frames_.push_back(Bar(32 * k, qRgb(255, 64 * k, 0)));
  }
  QByteArray Frames(int mode) {
    QByteArray data;
    for (const QImage& f : frames_) data += ModuleData(f, mode, 128, 64);
    return data;
  }
  std::vector<QImage> frames_;
};

struct IntervalCase {
  const char* name;
  int fps, speed;
  uint32_t interval;
};

// The frames reach the screen one per ImageTimer event at the item's interval (ItemSpeed x 10
// ms, else 1000 / Fps), with no hold; then the next item starts.
TEST_F(Animations, FramesPlayOnePerTickAtTheItemsInterval) {
  const IntervalCase cases[] = {
      {"fps 25", 25, 0, 40}, {"item speed 5", 25, 5, 50}, {"fps 0 with item speed 3", 0, 3, 30}};
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Data/Video/bars.FRM", AnimationFileBytes(4, 128, 64, 24, c.fps, Frames(24)));
    _STItem row = ScheduleRow("bars.FRM", 4, 20);
    row.ItemSpeed = c.speed;
    const int64_t begun = device.now();
    Play({row, ScheduleRow("next.bmp", 3, 20)});
    TFormPreview& p = P();
    EXPECT_EQ(p.TickInterval, static_cast<int32_t>(c.interval));
    EXPECT_EQ(p.ImageTimer->Interval(), c.interval);
    // The loader drew frame 0 into the page; the first tick put it on the screen.
    std::vector<int> shown;
    auto frameOnScreen = [&] {
      for (int k = 0; k < 4; ++k)
        if (At(ScreenImage(), 32 * k + 8, 30) != 0) return k;
      return -1;
    };
    shown.push_back(frameOnScreen());
    for (int i = 0; i < 4 && form->ScheduleIndex == 0; ++i) {
      device.Advance(c.interval - 1);
      const int before = frameOnScreen();
      device.Advance(1);
      if (form->ScheduleIndex != 0) break;
      EXPECT_NE(frameOnScreen(), before) << "a new frame exactly at the interval";
      shown.push_back(frameOnScreen());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3}));
    // No hold: the item ended 10 ms after the tick that showed the last frame, well before
    // its 10 s hold.
    EXPECT_EQ(form->ScheduleIndex, 1);
    EXPECT_LE(device.now() - begun, int64_t{4} * c.interval);
    form->SetDisplayRunning(false);
  }
}

// Every colour type: the frame on the screen is the frame's pixels as that type shows them.
TEST_F(Animations, FramesShowThroughTheirColourType) {
  for (int mode : {2, 3, 8, 24}) {
    SCOPED_TRACE(mode);
    Screen(8, 4, mode);
    QByteArray page(256, '\0');
    page[13] = 8;
    page[14] = 4;
    Write("Data/Video/bars.ani", AnimationFileBytes(4, 128, 64, mode, 10, Frames(mode) + page));
    Play({ScheduleRow("bars.ani", 4, 20)});
    TFormPreview& p = P();
    EXPECT_EQ(p.ContentColorMode, mode);
    EXPECT_EQ(p.PageHeader[15], mode);
    for (int k = 0; k < 4; ++k) {
      int wrong = 0;
      for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 128; ++x)
          wrong += At(ScreenImage(), x, y) != Through(mode, frames_[k].pixel(x, y));
      EXPECT_EQ(wrong, 0) << "frame " << k;
      device.Advance(100);
    }
    form->SetDisplayRunning(false);
  }
}

// Files that cannot be played end their items after 100 ms with "Can't read file." in red.
TEST_F(Animations, UnplayableAnimationsEndTheirItemsWithARedLine) {
  QByteArray big(256, '\0');
  big[13] = 9;  // wider than the 8-module screen
  big[14] = 4;
  Write("Data/Video/empty.frm", QByteArray());
  Write("Data/Video/short.frm", AnimationFileBytes(5, 128, 64, 24, 25, Frames(24)));
  Write("Data/Video/nopage.ani", AnimationFileBytes(4, 128, 64, 24, 25, Frames(24)));
  Write("Data/Video/wide.ani", AnimationFileBytes(4, 128, 64, 24, 25, Frames(24) + big));
  Write("Data/Video/nofps.frm", AnimationFileBytes(4, 128, 64, 24, 0, Frames(24)));
  for (const char* name :
       {"empty.frm", "short.frm", "nopage.ani", "wide.ani", "nofps.frm", "gone.ani", "gone.mp4"}) {
    SCOPED_TRACE(name);
    Play({ScheduleRow(name, 4, 20), ScheduleRow("next.bmp", 3, 20)});
    EXPECT_EQ(P().Phase, PhaseEnd);
    EXPECT_EQ(LogColour(QString(name) + " Can't read file."), QColor(255, 0, 0));
    device.Advance(99);
    EXPECT_EQ(form->ScheduleIndex, 0);
    device.Advance(1);
    EXPECT_EQ(form->ScheduleIndex, 1);
    form->SetDisplayRunning(false);
  }
}

// ---- videos ---------------------------------------------------------------------------------

// Makes a one-second 128 x 64 video of a moving ball with gst-launch-1.0; false with the
// tool's output in `error`.
bool MakeVideo(const QString& path, const QString& encodeAndMux, QString* error) {
  const QString tool = QStandardPaths::findExecutable("gst-launch-1.0");
  if (tool.isEmpty()) {
    *error = "gst-launch-1.0 is missing: run scripts/install-deps.sh";
    return false;
  }
  const QString pipeline =
      "videotestsrc pattern=ball num-buffers=15 ! video/x-raw,width=128,height=64,framerate=15/1 "
      "! " +
      encodeAndMux + " ! filesink location=" + path;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, QStringList{"-q"} + QProcess::splitCommand(pipeline));
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    *error = p.readAll();
    return false;
  }
  return true;
}

class Videos : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    Write("Data/Image/next.bmp", Bmp(CodedPicture({128, 64}), 24));
  }
  // Real time for the player, virtual time for the renderer's multimedia timers.
  template <typename F>
  bool RunRealUntil(int limitMs, F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      device.Advance(10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::msleep(5);
    }
    return true;
  }
};

struct VideoCase {
  const char* name;
  const char* file;
  const char* encoder;
};

void PrintTo(const VideoCase& c, std::ostream* os) {
  *os << c.name;
}

class VideoFormats : public Videos, public ::testing::WithParamInterface<VideoCase> {};

// The video plays in the video window over the panel with moving pictures, ends its item at
// the end of the stream without a red line, and the next item starts.
TEST_P(VideoFormats, PlaysToItsEndAndTheNextItemStarts) {
  const VideoCase& c = GetParam();
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file(QString("Data/Video/") + c.file), c.encoder, &error))
      << error.toStdString();
  form->move(40, 30);
  Play({ScheduleRow(c.file, 4, 20), ScheduleRow("next.bmp", 3, 20)});
  TFormPreview& p = P();
  ASSERT_NE(p.Movie, nullptr);
  TFormMovie& movie = *p.Movie;
  EXPECT_TRUE(movie.isVisible());
  EXPECT_EQ(movie.geometry(), QRect(form->geometry().topLeft(), QSize(130, 66)));
  EXPECT_EQ(p.Phase, PhaseShow);

  // Frames of the ball reach the picture surface, and they differ from one another.
  std::vector<QImage> pictures;
  QObject::connect(movie.MSMediaPlayer1->VideoWidget()->videoSink(), &QVideoSink::videoFrameChanged,
                   &movie, [&](const QVideoFrame& frame) {
                     if (pictures.size() < 40) pictures.push_back(frame.toImage());
                   });
  ASSERT_TRUE(RunRealUntil(20000, [&] { return form->ScheduleIndex == 1; }))
      << "the item did not end";
  EXPECT_EQ(LogLines("Can't read file."), 0);
  EXPECT_EQ(P().Movie, nullptr);
  ASSERT_NE(P().PageImage, nullptr);
  EXPECT_EQ(P().Phase, PhaseShow);
  int moving = 0;
  for (size_t i = 1; i < pictures.size(); ++i)
    moving += !pictures[i].isNull() && pictures[i] != pictures[i - 1];
  EXPECT_GE(moving, 3) << pictures.size() << " frames seen";
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoFormats,
                         ::testing::Values(VideoCase{"theora_ogg", "ball.ogv",
                                                     "theoraenc ! oggmux"},
                                           VideoCase{"h264_mp4", "ball.mp4", "x264enc ! mp4mux"},
                                           VideoCase{"mjpeg_avi", "ball.avi", "jpegenc ! avimux"},
                                           VideoCase{"vp8_webm", "ball.webm", "vp8enc ! webmmux"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A corrupt and an empty video end their items with a red line; playback goes on.
TEST_F(Videos, UnplayableVideosEndTheirItemsWithARedLine) {
  QByteArray corrupt(20000, '\0');
  for (int i = 0; i < corrupt.size(); ++i) corrupt[i] = static_cast<char>((i * 7919) >> 3);
  Write("Data/Video/corrupt.mp4", QByteArray("\x00\x00\x00\x18"
                                             "ftypmp42",
                                             12) +
                                      corrupt);
  Write("Data/Video/empty.avi", QByteArray());
  for (const char* name : {"corrupt.mp4", "empty.avi"}) {
    SCOPED_TRACE(name);
    Play({ScheduleRow(name, 4, 20), ScheduleRow("next.bmp", 3, 20)});
    ASSERT_TRUE(RunRealUntil(20000, [&] { return form->ScheduleIndex == 1; }));
    EXPECT_EQ(LogColour(QString(name) + " Can't read file."), QColor(255, 0, 0));
    EXPECT_EQ(LogLines(QString(name) + " Can't read file."), 1);
    EXPECT_EQ(P().Movie, nullptr);
    form->SetDisplayRunning(false);
  }
}

// Videos in a row play through one video window, player and picture surface for the
// renderer's lifetime (a surface made per item leaks its backing store inside Qt): after
// several video items, one of each kind is alive and it is the one the first item used.
TEST_F(Videos, VideosInARowShareOnePlayer) {
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error))
      << error.toStdString();
  constexpr int kVideos = 4;
  std::vector<_STItem> rows(kVideos, ScheduleRow("ball.avi", 4, 20));
  rows.push_back(ScheduleRow("next.bmp", 3, 20));
  Play(rows);
  ASSERT_NE(P().Movie, nullptr);
  const QPointer<TFormMovie> firstWindow = P().Movie;
  const QPointer<QVideoWidget> firstSurface = P().Movie->MSMediaPlayer1->VideoWidget();
  // The pictures reaching the surface, by the schedule row playing.
  std::map<int, std::vector<QImage>> pictures;
  QObject::connect(firstSurface->videoSink(), &QVideoSink::videoFrameChanged, firstWindow.data(),
                   [&](const QVideoFrame& frame) {
                     std::vector<QImage>& seen = pictures[form->ScheduleIndex];
                     if (seen.size() < 40) seen.push_back(frame.toImage());
                   });
  auto live = [&] {
    int windows = 0, surfaces = 0;
    for (QWidget* w : QApplication::allWidgets()) {
      windows += dynamic_cast<TFormMovie*>(w) != nullptr;
      surfaces += qobject_cast<QVideoWidget*>(w) != nullptr;
    }
    return std::make_tuple(windows, surfaces, form->findChildren<QMediaPlayer*>().size());
  };
  for (int item = 1; item < kVideos; ++item) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(RunRealUntil(20000, [&] { return form->ScheduleIndex == item && P().Movie; }))
        << "video item " << item << " did not start";
    EXPECT_EQ(P().Movie, firstWindow.data());
    EXPECT_EQ(P().Movie->MSMediaPlayer1->VideoWidget(), firstSurface.data());
    EXPECT_EQ(live(), std::make_tuple(1, 1, qsizetype{1}));
  }
  ASSERT_TRUE(RunRealUntil(20000, [&] { return form->ScheduleIndex == kVideos; }));
  // Every video played through the kept player: moving pictures for each row.
  for (int item = 0; item < kVideos; ++item) {
    const std::vector<QImage>& seen = pictures[item];
    int moving = 0;
    for (size_t i = 1; i < seen.size(); ++i) moving += !seen[i].isNull() && seen[i] != seen[i - 1];
    EXPECT_GE(moving, 3) << "row " << item << ": " << seen.size() << " frames seen";
  }
  // The picture item after the videos: the video window is hidden, kept, and ends nothing.
  EXPECT_EQ(P().Movie, nullptr);
  ASSERT_FALSE(firstWindow.isNull());
  EXPECT_FALSE(firstWindow->isVisible());
  EXPECT_EQ(live(), std::make_tuple(1, 1, qsizetype{1}));
  EXPECT_EQ(LogLines("Can't read file."), 0);
  const uint32_t hold = P().DisplayTimer->Interval();
  firstWindow->MSMediaPlayer1EndOfStream();
  firstWindow->MSMediaPlayer1Error("late");
  EXPECT_EQ(P().DisplayTimer->Interval(), hold);
  device.Advance(100);
  EXPECT_EQ(form->ScheduleIndex, kVideos);
  EXPECT_EQ(LogLines("Can't read file."), 0);
}

// The right button on the video opens the main window's popup menu at the cursor; the left
// button does nothing.
TEST_F(Videos, RightClickOnTheVideoOpensThePopupMenu) {
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error))
      << error.toStdString();
  QMenu menu;
  menu.addAction("Setup");
  form->PopupMenu = &menu;
  Play({ScheduleRow("ball.avi", 4, 20)});
  ASSERT_NE(P().Movie, nullptr);
  QWidget* surface = P().Movie->MSMediaPlayer1->VideoWidget();
  auto click = [&](Qt::MouseButton button) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10),
                      surface->mapToGlobal(QPointF(10, 10)), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &press);
  };
  click(Qt::LeftButton);
  EXPECT_FALSE(menu.isVisible());
  click(Qt::RightButton);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.pos(), surface->mapToGlobal(QPoint(10, 10)));
  menu.hide();
  form->SetDisplayRunning(false);
  form->PopupMenu = nullptr;
}

}  // namespace

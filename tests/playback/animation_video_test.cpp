// Animation and video items through the real renderer (no window shown): module animations
// step through their frames on ImageTimer at the item's interval, videos made here with
// GStreamer play in the video window and end their items, and files that cannot be played end
// their items with a red line while playback goes on.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "coded_pages.h"
#include "hostlink/frame_codec.h"
#include "hostlink/link_test_support.h"
#include "hostlink/loopback_host.h"
#include "missing_tool.h"
#include "picture_files.h"
#include "platform/media_player.h"
#include "platform/mm_timer_device.h"
#include "platform/server_socket.h"
#include "playback/form_movie.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"
#include "ui/language.h"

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

// Makes a 128 x 64 video of a moving ball, `seconds` long at 15 frames a second, with
// gst-launch-1.0; false with the tool's output in `error`.  Tests that count moving pictures
// use several seconds: on a busy machine the player drops late frames, and a one-second clip
// can reach the screen as its first picture only.
bool MakeVideo(const QString& path, const QString& encodeAndMux, QString* error, int seconds = 1) {
  const QString tool = QStandardPaths::findExecutable("gst-launch-1.0");
  if (tool.isEmpty()) {
    *error = "gst-launch-1.0 is missing: run scripts/install-deps.sh";
    return false;
  }
  const QString pipeline =
      "videotestsrc pattern=ball num-buffers=" + QString::number(15 * seconds) +
      " ! video/x-raw,width=128,height=64,framerate=15/1 ! " + encodeAndMux +
      " ! filesink location=" + path;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, QStringList{"-q"} + QProcess::splitCommand(pipeline));
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    *error = p.readAll();
    return false;
  }
  return true;
}

// The video item ends this long after its end of stream.
constexpr int kVideoEndMs = 50;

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
  ASSERT_TRUE(MakeVideo(dir.file(QString("Data/Video/") + c.file), c.encoder, &error, 3))
      << error.toStdString();
  form->move(40, 30);
  Play({ScheduleRow(c.file, 4, 20), ScheduleRow("next.bmp", 3, 20)});
  TFormPreview& p = P();
  ASSERT_NE(p.Movie, nullptr);
  // The display gives a video five one-second scans to start; a decoder on a loaded machine
  // can take longer than that, so the scans here are slow enough never to judge the start:
  // the test waits for the item's end with a deadline of its own.
  p.MovieScanTimer->setInterval(60000);
  TFormMovie& movie = *p.Movie;
  EXPECT_TRUE(movie.isVisible());
  EXPECT_EQ(movie.geometry(), QRect(form->geometry().topLeft(), QSize(130, 66)));
  EXPECT_EQ(p.Phase, PhaseShow);

  // Frames of the ball reach the picture surface, and they differ from one another; the player
  // runs to the end of the stream (3 s).  A loaded machine drops late pictures, never the
  // player's clock.
  std::vector<QImage> pictures;
  QObject::connect(movie.MSMediaPlayer1->VideoWidget()->videoSink(), &QVideoSink::videoFrameChanged,
                   &movie, [&](const QVideoFrame& frame) {
                     if (pictures.size() < 40) pictures.push_back(frame.toImage());
                   });
  qint64 furthestMs = 0;
  QObject::connect(movie.findChild<QMediaPlayer*>(), &QMediaPlayer::positionChanged, &movie,
                   [&](qint64 ms) { furthestMs = std::max(furthestMs, ms); });
  ASSERT_TRUE(RunRealUntil(120000, [&] { return form->ScheduleIndex == 1; }))
      << "the item did not end";
  EXPECT_EQ(LogLines("Can't read file."), 0);
  EXPECT_EQ(P().Movie, nullptr);
  ASSERT_NE(P().PageImage, nullptr);
  EXPECT_EQ(P().Phase, PhaseShow);
  EXPECT_GE(furthestMs, 2000);
  int moving = 0;
  for (size_t i = 1; i < pictures.size(); ++i)
    moving += !pictures[i].isNull() && pictures[i] != pictures[i - 1];
  EXPECT_GE(moving, 1) << pictures.size() << " frames seen";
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
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error, 3))
      << error.toStdString();
  constexpr int kVideos = 4;
  std::vector<_STItem> rows(kVideos, ScheduleRow("ball.avi", 4, 20));
  rows.push_back(ScheduleRow("next.bmp", 3, 20));
  Play(rows);
  ASSERT_NE(P().Movie, nullptr);
  // As in VideoFormats: scans slow enough never to judge a start that a loaded machine delays.
  P().MovieScanTimer->setInterval(60000);
  const QPointer<TFormMovie> firstWindow = P().Movie;
  const QPointer<QVideoWidget> firstSurface = P().Movie->MSMediaPlayer1->VideoWidget();
  // The pictures reaching the surface, and how far the kept player got, by the schedule row
  // playing.  A loaded machine drops late pictures (a row may see only a few), never the
  // player's clock.
  std::map<int, std::vector<QImage>> pictures;
  QObject::connect(firstSurface->videoSink(), &QVideoSink::videoFrameChanged, firstWindow.data(),
                   [&](const QVideoFrame& frame) {
                     std::vector<QImage>& seen = pictures[form->ScheduleIndex];
                     if (seen.size() < 40) seen.push_back(frame.toImage());
                   });
  std::map<int, qint64> furthestMs;
  const QList<QMediaPlayer*> players = form->findChildren<QMediaPlayer*>();
  ASSERT_EQ(players.size(), 1);
  QObject::connect(players.front(), &QMediaPlayer::positionChanged, firstWindow.data(),
                   [&](qint64 ms) {
                     qint64& furthest = furthestMs[form->ScheduleIndex];
                     furthest = std::max(furthest, ms);
                   });
  // What the player said of its file, by row, and how long each row lasted: a row that ends
  // before playing through says why.
  std::map<int, std::string> statuses;
  QObject::connect(players.front(), &QMediaPlayer::mediaStatusChanged, firstWindow.data(),
                   [&](QMediaPlayer::MediaStatus status) {
                     statuses[form->ScheduleIndex] += std::to_string(int(status)) + " ";
                   });
  std::map<int, qint64> rowMs;
  QElapsedTimer sinceStart;
  sinceStart.start();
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
    rowMs[item] = sinceStart.elapsed();
    EXPECT_EQ(P().Movie, firstWindow.data());
    EXPECT_EQ(P().Movie->MSMediaPlayer1->VideoWidget(), firstSurface.data());
    EXPECT_EQ(live(), std::make_tuple(1, 1, qsizetype{1}));
  }
  ASSERT_TRUE(RunRealUntil(20000, [&] { return form->ScheduleIndex == kVideos; }));
  // Every video played through the kept player, from its start well towards its end (3 s),
  // its pictures on the kept surface; and they moved.
  int moving = 0;
  for (int item = 0; item < kVideos; ++item) {
    const std::vector<QImage>& seen = pictures[item];
    EXPECT_GE(furthestMs[item], 2000)
        << "row " << item << ": started at " << rowMs[item] << " ms, the next at "
        << (item + 1 < kVideos ? rowMs[item + 1] : sinceStart.elapsed()) << " ms; media statuses "
        << statuses[item];
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QImage& p) { return !p.isNull(); }))
        << "row " << item << ": " << seen.size() << " frames seen";
    for (size_t i = 1; i < seen.size(); ++i) moving += !seen[i].isNull() && seen[i] != seen[i - 1];
  }
  EXPECT_GE(moving, 1);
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

// Opening a file returns before anything of it is decoded: the decoders find its streams only
// once the event loop runs (the backend's seek to the start inside the opening, racing with
// decoders that connect their outputs meanwhile, blocked both for good or ended the video at
// its first picture).  Each file then plays from its start to its end, the second one in the
// same player too; a file that cannot be opened raises one error, from the event loop.
TEST_F(Videos, AFileIsDecodedOnlyOnceItsOpeningIsOver) {
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error, 3))
      << error.toStdString();
  TMSMediaPlayer player(nullptr);
  QMediaPlayer* backend = player.findChild<QMediaPlayer*>();
  ASSERT_NE(backend, nullptr);
  // Raised on a decoder's thread, when it connects the video stream.
  std::atomic<int> streamsFound{0};
  QObject::connect(
      backend, &QMediaPlayer::hasVideoChanged, backend,
      [&](bool video) { streamsFound += video; }, Qt::DirectConnection);
  qint64 furthestMs = 0;
  QObject::connect(backend, &QMediaPlayer::positionChanged, backend,
                   [&](qint64 ms) { furthestMs = std::max(furthestMs, ms); });
  int ends = 0, errors = 0;
  player.OnEndOfStream = [&] { ++ends; };
  player.OnError = [&](const QString&) { ++errors; };
  auto pumpUntil = [](int limitMs, auto done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    furthestMs = 0;
    player.Open(dir.file("Data/Video/ball.avi"));
    QThread::msleep(1500);
    EXPECT_EQ(streamsFound, round - 1) << "the file was decoded before its opening returned";
    ASSERT_TRUE(pumpUntil(20000, [&] { return ends == round; })) << "the video did not end";
    EXPECT_EQ(streamsFound, round);
    EXPECT_GE(furthestMs, 2000) << "the video ended before it played through";
    EXPECT_EQ(errors, 0);
  }
  player.Open(dir.file("Data/Video/gone.avi"));
  EXPECT_EQ(errors, 0) << "the error came from inside the call";
  EXPECT_TRUE(pumpUntil(5000, [&] { return errors == 1; }));
  pumpUntil(200, [] { return false; });
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ends, 2);
}

// At the end of its stream the video holds its last picture until its item ends: nothing
// rewinds it, so the first picture does not come back for the moments before the next item.
TEST_F(Videos, AtItsEndAVideoHoldsItsLastPicture) {
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error, 2))
      << error.toStdString();
  Play({ScheduleRow("ball.avi", 4, 20), ScheduleRow("next.bmp", 3, 20)});
  ASSERT_NE(P().Movie, nullptr);
  TFormMovie& movie = *P().Movie;
  // The start time (µs) of every picture that reaches the surface, in order.
  std::vector<qint64> shown;
  QObject::connect(movie.MSMediaPlayer1->VideoWidget()->videoSink(), &QVideoSink::videoFrameChanged,
                   &movie, [&](const QVideoFrame& frame) {
                     if (frame.isValid()) shown.push_back(frame.startTime());
                   });
  // Until the end of the stream has been handled: the item's end is then due 50 ms on, on
  // the renderer's virtual clock, which stands still from here while the player runs on.
  ASSERT_TRUE(RunRealUntil(20000, [&] {
    return P().DisplayTimer->Enabled() && P().DisplayTimer->Interval() == kVideoEndMs;
  })) << "the end of the stream was not handled";
  ASSERT_EQ(form->ScheduleIndex, 0);
  ASSERT_GE(shown.size(), 2u);
  const size_t atEnd = shown.size();
  const qint64 last = shown.back();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1500) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_GT(last, 1000000) << "the last picture is from the end of the two-second stream";
  for (size_t i = atEnd; i < shown.size(); ++i)
    EXPECT_EQ(shown[i], last) << "picture " << i << " after the end of the stream";
  device.Advance(kVideoEndMs);
  EXPECT_EQ(form->ScheduleIndex, 1);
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

// ---- videos that end at once, and what lands while a video ends -----------------------------

// Videos that cannot be played, made here: a valid MP4 cut in half, random bytes, an empty
// file.  Empty `error` when made.
QString MakeBrokenVideos(const QString& folder) {
  QString error;
  const QString whole = folder + "/whole.mp4";
  if (!MakeVideo(whole, "x264enc ! mp4mux", &error, 2)) return error;
  QFile in(whole);
  if (!in.open(QIODevice::ReadOnly)) return "the video was not made";
  const QByteArray bytes = in.readAll();
  QByteArray noise(bytes.size(), '\0');
  QRandomGenerator random(34);
  for (char& c : noise) c = static_cast<char>(random.bounded(256));
  const std::pair<const char*, QByteArray> files[] = {
      {"cut.mp4", bytes.left(bytes.size() / 2)}, {"noise.mp4", noise}, {"empty.mp4", {}}};
  for (const auto& [name, data] : files) {
    QFile out(folder + "/" + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) return "not written";
  }
  return QString();
}

// A play list of videos that all fail at once, on the real timer service: each item ends by
// its own failure from the event loop, one after the other; none is started from inside
// another item's start or failure (the loaders never nest), none is skipped or started twice.
TEST_F(Videos, FailingVideosInARowEndOneByOneFromTheEventLoop) {
  const QString error = MakeBrokenVideos(dir.file("Data/Video"));
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  std::vector<_STItem> rows;
  for (int pass = 0; pass < 2; ++pass)
    for (const char* name : {"cut.mp4", "noise.mp4", "empty.mp4"})
      rows.push_back(ScheduleRow(name, 4, 20));
  rows.push_back(ScheduleRow("next.bmp", 3, 20));
  const int last = static_cast<int>(rows.size()) - 1;
  int depth = 0, deepest = 0;
  std::vector<int> started;
  TFormPreview::SetLoaderOverride([&](TFormPreview& p, bool start) {
    if (start) started.push_back(form->ScheduleIndex);
    deepest = std::max(deepest, ++depth);
    (p.*TFormPreview::LoaderFor(p.CurFileType))(start);
    --depth;
  });
  SetMMTimerDevice(nullptr);  // the renderer's timers tick in real time
  Play(rows);
  const bool reached = RunRealUntil(60000, [&] { return form->ScheduleIndex == last; });
  form->SetDisplayRunning(false);
  TFormPreview::SetLoaderOverride(nullptr);
  SetMMTimerDevice(&device);
  ASSERT_TRUE(reached) << "the play list did not reach its picture";
  EXPECT_EQ(deepest, 1) << "an item was started inside another item's start or end";
  std::vector<int> expected(rows.size());
  for (int i = 0; i <= last; ++i) expected[i] = i;
  EXPECT_EQ(started, expected);
  for (const char* name : {"cut.mp4", "noise.mp4", "empty.mp4"})
    EXPECT_EQ(LogLines(QString(name) + " Can't read file."), 2) << name;
}

// A video cut short ends its own item only, on the real timer service: the picture after it
// holds its whole second, the next one follows, and on the next pass the video comes again
// before the first picture.
TEST_F(Videos, ACutVideoEndsOnlyItsOwnItem) {
  const QString error = MakeBrokenVideos(dir.file("Data/Video"));
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  Write("Data/Image/second.bmp", Bmp(CodedPicture({128, 64}), 24));
  SetMMTimerDevice(nullptr);  // the renderer's timers tick in real time
  QElapsedTimer clock;
  clock.start();
  Play({ScheduleRow("cut.mp4", 4, 0), ScheduleRow("next.bmp", 3, 2),
        ScheduleRow("second.bmp", 3, 2)});
  std::vector<int> order{form->ScheduleIndex};
  std::vector<int64_t> startedAt{0};
  RunRealUntil(30000, [&] {
    if (form->ScheduleIndex != order.back()) {
      order.push_back(form->ScheduleIndex);
      startedAt.push_back(clock.elapsed());
    }
    return order.size() >= 5;
  });
  form->SetDisplayRunning(false);
  SetMMTimerDevice(&device);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1}));
  // Each picture is shown at least for its hold (2 x 500 ms) before the next item starts.
  ASSERT_GE(startedAt.size(), 4u);
  EXPECT_GE(startedAt[2] - startedAt[1], 1000) << "the first picture was cut short";
  EXPECT_GE(startedAt[3] - startedAt[2], 1000) << "the second picture was cut short";
  EXPECT_EQ(LogLines("cut.mp4 Can't read file."), 2);
}

// A host's start-display that comes as a video ends the play list lands in the pause after
// the pass.  Nothing of the host runs inside the video item's end (the pause is a timer, not a
// nested loop); the start is handled from the event loop while the pause lasts, acts once and
// wins: the play list starts again from its video in a new renderer, and the ended pass,
// once its pause is over, does not start its first row a second time on top of it.
TEST_F(Videos, AStartFromTheHostInThePauseAfterAVideoRestartsThePlayListOnce) {
  QString error;
  ASSERT_TRUE(MakeVideo(dir.file("Data/Video/ball.avi"), "jpegenc ! avimux", &error, 3))
      << error.toStdString();
  // One row: the video's end is the end of the pass.
  const std::vector<_STItem> rows = {ScheduleRow("ball.avi", 4, 20)};
  Write("Data/Playlist/videos.pla",
        QByteArray(reinterpret_cast<const char*>(rows.data()),
                   static_cast<qsizetype>(rows.size() * sizeof(_STItem))));
  form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/videos.pla"));
  form->Language = FLanguage::BuiltIn(false);
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  Play(rows);
  ASSERT_NE(P().Movie, nullptr);
  // What one start of the row leaves in its renderer: the page images it made.
  const auto pageImages = [&] {
    return P().findChildren<TFormTextImage*>(Qt::FindDirectChildrenOnly).size();
  };
  const qsizetype oneStart = pageImages();
  QTcpSocket host;
  ASSERT_TRUE(ConnectHost(*form, host, port));

  // The video reaches its end, which arms its item's end; the start command then waits in
  // the display's socket (in the kernel: no event has run since) when that end comes.
  P().Movie->MSMediaPlayer1EndOfStream();
  const uint8_t start[1] = {1};
  const QByteArray frame = BuildLinkFrame(1, 0x45, start, 1, false, false);
  host.write(frame);
  ASSERT_TRUE(host.waitForBytesWritten(5000));
  const int displayEnd = static_cast<int>(form->ServerClientSocket->socketDescriptor());
  QElapsedTimer waited;
  waited.start();
  int queued = 0;
  while ((::ioctl(displayEnd, FIONREAD, &queued) != 0 || queued < frame.size()) &&
         waited.elapsed() < 30000)
    QThread::msleep(1);
  ASSERT_GE(queued, frame.size()) << "the start command never reached the display's socket";

  const TFormPreview* endedPass = form->Preview;
  bool handled = false;
  const auto hook = form->LinkWriteHook;
  form->LinkWriteHook = [&](LinkKind kind, const QByteArray& bytes) {
    if (hook) hook(kind, bytes);
    handled = true;
  };
  device.Advance(kVideoEndMs);
  EXPECT_FALSE(handled) << "the host's command ran inside the video item's end";
  ASSERT_TRUE(form->PassPauseTimer && form->PassPauseTimer->isActive())
      << "the pass did not end in its pause";
  // The pause lasts until the command is handled, however slowly the machine runs; then it
  // runs out.
  form->PassPauseTimer->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }, 30000))
      << "the start command was not handled in the pause after the pass";
  form->PassPauseTimer->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->PassPauseTimer->isActive(); }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(LogLines("START ZEBL"), 1);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_NE(form->Preview, endedPass) << "the play list was not started again";
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(P().ContentText, "ball.avi");
  EXPECT_NE(P().Movie, nullptr);
  // The new renderer holds what one start of the row leaves, not two starts' worth.
  EXPECT_EQ(pageImages(), oneStart) << "the first row was started a second time";
  form->LinkWriteHook = hook;
  form->CloseAllLinks();
}

// ---- sound --------------------------------------------------------------------------------

// A two-second video with a sound track (a tone), made with gst-launch-1.0.
bool MakeVideoWithSound(const QString& path, QString* error) {
  return MakeVideo(path,
                   "vp8enc ! mux. audiotestsrc num-buffers=86 ! audioconvert ! vorbisenc ! "
                   "webmmux name=mux",
                   error, 2);
}

// Run by VideoSound below in a process of its own, whose sound server (or none) that test sets
// up before any media object exists: plays a video with sound to its end and prints the audio
// output the player had.
TEST_F(Videos, DISABLED_SoundChildPlaysAVideoWithSoundToItsEnd) {
  QString error;
  ASSERT_TRUE(MakeVideoWithSound(dir.file("Data/Video/tone.webm"), &error)) << error.toStdString();
  Play({ScheduleRow("tone.webm", 4, 20), ScheduleRow("next.bmp", 3, 20)});
  ASSERT_NE(P().Movie, nullptr);
  const QAudioOutput* audio = P().Movie->MSMediaPlayer1->AudioOutput();
  ASSERT_NE(audio, nullptr);
  std::printf("audio output: %s\n",
              audio->device().isNull() ? "none" : qPrintable(audio->device().description()));
  std::fflush(stdout);
  ASSERT_TRUE(RunRealUntil(30000, [&] { return form->ScheduleIndex == 1; }))
      << "the video did not end";
  EXPECT_EQ(LogLines("Can't read file."), 0);
  EXPECT_EQ(P().Movie, nullptr);
}

// A video's sound plays on the default audio output: with a sound server whose only output is
// a null sink, the player's stream reaches that sink while the video plays to its end; with no
// audio device at all the same video plays to its end silent.
TEST(VideoSound, AVideoWithSoundPlaysToItsEndWithAndWithoutAnAudioOutput) {
  const QString server = QStandardPaths::findExecutable("pulseaudio");
  const QString control = QStandardPaths::findExecutable("pactl");
  if (server.isEmpty() || control.isEmpty())
    ZEBL_SKIP_FOR_MISSING_TOOL("pulseaudio or pactl is missing: run scripts/install-deps.sh");
  for (const bool withOutput : {true, false}) {
    SCOPED_TRACE(withOutput ? "with a null sink" : "without an audio device");
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The sound server's client settings: never start a server of its own.
    const QString clientConf = runtime.filePath("client.conf");
    {
      QFile conf(clientConf);
      ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
      conf.write("autospawn = no\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", runtime.path());
    env.insert("PULSE_CLIENTCONFIG", clientConf);
    env.remove("PULSE_SERVER");
    if (!withOutput) env.insert("PULSE_SERVER", "unix:" + runtime.filePath("none"));
    // The streams playing on the server (-1 while it does not answer).
    auto sinkInputs = [&] {
      QProcess pactl;
      pactl.setProcessEnvironment(env);
      pactl.setWorkingDirectory(runtime.path());
      pactl.start(control, {"list", "short", "sink-inputs"});
      if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) return -1;
      const QByteArray lines = pactl.readAllStandardOutput().trimmed();
      return lines.isEmpty() ? 0 : static_cast<int>(lines.count('\n') + 1);
    };
    QProcess sound;
    if (withOutput) {
      sound.setProcessEnvironment(env);
      sound.setWorkingDirectory(runtime.path());
      sound.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      sound.start(server, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                           "--use-pid-file=no", "--log-level=error", "-F", "/dev/null",
                           "--load=module-null-sink sink_name=quiet",
                           "--load=module-native-protocol-unix"});
      ASSERT_TRUE(sound.waitForStarted());
      QElapsedTimer up;
      up.start();
      while (sinkInputs() < 0 && up.elapsed() < 20000) QThread::msleep(100);
      ASSERT_GE(sinkInputs(), 0) << "the sound server did not start";
    }
    QProcess child;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_MEDIA_BACKEND", "gstreamer");
    child.setProcessEnvironment(env);
    // Its own folder: the renderer tests leave this process in folders they have removed.
    child.setWorkingDirectory(runtime.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=Videos.DISABLED_SoundChildPlaysAVideoWithSoundToItsEnd"});
    ASSERT_TRUE(child.waitForStarted());
    // Streams on the null sink while the child plays.
    int streams = 0;
    QElapsedTimer clock;
    clock.start();
    while (!child.waitForFinished(100) && clock.elapsed() < 120000) {
      if (withOutput && sinkInputs() > 0) ++streams;
    }
    const QByteArray output = child.readAll();
    if (sound.state() != QProcess::NotRunning) {
      sound.terminate();
      if (!sound.waitForFinished(10000)) sound.kill();
      sound.waitForFinished(5000);
    }
    ASSERT_EQ(child.state(), QProcess::NotRunning) << "the child did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    if (withOutput) {
      EXPECT_FALSE(output.contains("audio output: none")) << output.toStdString();
      EXPECT_GT(streams, 0) << "no sound reached the null sink";
    } else {
      EXPECT_TRUE(output.contains("audio output: none")) << output.toStdString();
    }
  }
}

}  // namespace

// A schedule in which nothing can be shown: each item's red line is said once, then the passes
// are quiet and slow, until an item plays; and names with control bytes never reach the log
// as they are.  The real renderer and loaders play a real table from files in a temporary
// program folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <string>
#include <vector>

#include "coded_pages.h"
#include "picture_files.h"
#include "renderer_fixture.h"

namespace {

constexpr int kWatchMs = 10000;  // how long the log is watched, real time

struct IdleCase {
  const char* name;
  std::vector<_STItem> rows;
  std::vector<std::string> lines;  // the red line of each item, as the log shows it
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}
std::string IdleCaseName(const ::testing::TestParamInfo<IdleCase>& info) {
  return info.param.name;
}

const IdleCase kIdleCases[] = {
    {"MissingPictures",
     {ScheduleRow("gone1.jpg", 3, 2), ScheduleRow("gone2.bmp", 3, 2)},
     {"gone1.jpg No file found.", "gone2.bmp No file found."}},
    {"MissingPages",
     {ScheduleRow("gone1.dat", 0, 2), ScheduleRow("gone2.dat", 0, 2)},
     {"gone1.dat No file found.", "gone2.dat No file found."}},
    {"PageLargerThanTheScreen", {ScheduleRow("big.dat", 0, 2)}, {"big.dat: the page is"}},
    {"TwoColourPageOnAFullColourScreen",
     {ScheduleRow("two.dat", 0, 2)},
     {"two.dat Image files only for 3Color LED sign are included,"}},
};

class IdlePasses : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    // A page of 16 x 8 modules, twice the 8 x 4 screen; a two-colour page of the screen's size.
    const page_writer::PageSpec big = Spec(0, 24, 16, 8);
    Write("Data/Image/big.dat", page_writer::MakePageFile(CodedPicture(SourceSize(big)), big));
    const page_writer::PageSpec two = Spec(0, 2, 8, 4);
    Write("Data/Image/two.dat", page_writer::MakePageFile(CodedPicture(SourceSize(two)), two));
    // Every pass counted where its first row starts; the loaders are the real ones.
    TFormPreview::SetLoaderOverride([this](TFormPreview& p, bool start) {
      if (start && form->ScheduleIndex == 0) ++passes;
      (p.*TFormPreview::LoaderFor(p.CurFileType))(start);
    });
    SetMMTimerDevice(nullptr);  // the renderer's timers tick in real time
  }
  void TearDown() override {
    form->SetDisplayRunning(false);
    TFormPreview::SetLoaderOverride(nullptr);
    SetMMTimerDevice(&device);
    RendererFixture::TearDown();
  }
  // Lets the program run in real time for `ms`, or until `done`.
  template <typename F>
  void RunReal(int ms, F done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !done()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::msleep(2);
    }
  }
  void RunReal(int ms) {
    RunReal(ms, [] { return false; });
  }

  int passes = 0;
};

class IdlePassTable : public IdlePasses, public ::testing::WithParamInterface<IdleCase> {};

// Ten seconds of a table that cannot show anything: each item's line at most twice (once,
// unless a slow machine splits a pass), and the table is tried again about once a second,
// not several times a second.
TEST_P(IdlePassTable, SaysEachItemOnceAndPassesSlowly) {
  Play(GetParam().rows);
  RunReal(kWatchMs);
  for (const std::string& line : GetParam().lines) {
    const int n = LogLines(QString::fromStdString(line));
    EXPECT_GE(n, 1) << line;
    EXPECT_LE(n, 2) << line << ": said again while nothing played";
  }
  EXPECT_GE(passes, 2) << "the table is not tried again";
  EXPECT_LE(passes, kWatchMs / 1000 + 1) << "passes that play nothing follow at once";
}

INSTANTIATE_TEST_SUITE_P(NothingPlays, IdlePassTable, ::testing::ValuesIn(kIdleCases),
                         IdleCaseName);

// A table whose one showable picture is missing is quiet; once the picture is there it plays,
// and the missing item beside it is said again once every pass, as in any table that plays.
TEST_F(IdlePasses, AnItemThatPlaysAgainBringsBackTheLinesOfTheOthers) {
  Play({ScheduleRow("shown.bmp", 3, 1), ScheduleRow("gone.jpg", 3, 1)});
  RunReal(4000);
  EXPECT_LE(LogLines("gone.jpg No file found."), 2) << "said again while nothing played";
  EXPECT_LE(LogLines("shown.bmp No file found."), 2) << "said again while nothing played";

  Write("Data/Image/shown.bmp", picture_files::Bmp(CodedPicture({128, 64}), 24));
  const int before = LogLines("gone.jpg No file found.");
  const int passesBefore = passes;
  RunReal(60000, [&] { return passes >= passesBefore + 4; });
  ASSERT_GE(passes, passesBefore + 4) << "the table stopped";
  // One line a pass from the pass after the one that first showed the picture.
  EXPECT_GE(LogLines("gone.jpg No file found."), before + 2);
}

// Names with CR LF and ESC, as a schedule may hold them, cannot forge entries or send
// terminal escapes: the day's log file holds only the writer's own line ends and stamp TABs.
TEST_F(IdlePasses, ControlBytesOfNamesNeverReachTheLogFile) {
  SetMMTimerDevice(&device);  // virtual time: the lines come as the items start
  Clock::SetNowSource([] { return QDateTime(QDate(2024, 3, 3), QTime(9, 5, 7)); });
  form->Setup.LogAutoSave = 1;
  form->Setup.LogFileCnt = 1;
  form->OldLogDate = "20240303";
  const char* forged = "x.jpg\r\n[03/03 09:05:07]\t forged\x1b[31m.jpg";
  const char* page = "p\r\n\x1b]0;title\x07.txt";
  Play({ScheduleRow(forged, 3, 1), ScheduleRow(page, 0, 1)});
  ASSERT_TRUE(RunUntil(2000, [&] { return form->ScheduleIndex == 1; }));
  Clock::SetNowSource({});

  const std::string log = dir.read("Log/20240303_1.log");
  ASSERT_NE(log.find("x.jpg??[03/03 09:05:07]? forged?[31m.jpg No file found."), std::string::npos)
      << log;
  ASSERT_NE(log.find("p???]0;title?.dat No file found."), std::string::npos) << log;
  // Every entry: the stamp, its TAB, text without control bytes, CR LF and an empty line.
  size_t entries = 0;
  for (size_t at = 0; at < log.size(); ++entries) {
    const size_t end = log.find("\r\n\r\n", at);
    ASSERT_NE(end, std::string::npos) << "an entry without its line ends";
    const std::string entry = log.substr(at, end - at);
    ASSERT_EQ(entry.rfind("[03/03 09:05:07]\t", 0), 0u) << entry;
    for (size_t i = 17; i < entry.size(); ++i) {
      const auto byte = static_cast<unsigned char>(entry[i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte " << int{byte} << " in " << entry;
    }
    at = end + 4;
  }
  EXPECT_EQ(entries, 2u) << log;
}

}  // namespace

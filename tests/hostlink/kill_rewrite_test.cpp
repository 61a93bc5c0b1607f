// Stored files survive a kill at any moment of their rewrite (a schedule file, the glyph file,
// a play list converted into the schedule file after its upload): a child process (this test
// binary, running only the writer case below) rewrites a file again and again with two
// contents in turn, and is stopped with SIGKILL after a random moment; the file must then be
// one of the two contents whole, never a mix, a cut or nothing, once the start has finished or
// cleared what the kill left.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "temp_app_dir.h"

namespace {

constexpr const char* kWriterFolder = "ZEBL_KILL_WRITER_FOLDER";
constexpr const char* kWriterKind = "ZEBL_KILL_WRITER_KIND";
constexpr int kBlock = 1024;

// Content `which` (0 or 1) of the schedule: 3 or 5 rows of one byte value.
std::string ScheduleBytes(int which) {
  return std::string((which ? 5 : 3) * 288, which ? '\x5B' : '\xA4');
}

// Uploads `file` block by block as a host sends it: `command` frames whose data
// `block(total, index, bytes)` makes.
template <typename Block>
void Upload(TFormMain& form, uint8_t command, const QByteArray& file, Block block) {
  const int blocks = static_cast<int>((file.size() + kBlock - 1) / kBlock);
  for (int i = 0; i < blocks; ++i) {
    const QByteArray data = block(blocks, i, file.mid(i * kBlock, kBlock));
    const QByteArray frame =
        BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                       static_cast<int>(data.size()), false, false);
    form.ReceiveHostData(static_cast<int>(frame.size()),
                         reinterpret_cast<const uint8_t*>(frame.constData()));
  }
}

// The glyph upload `which`: the 16-byte head and 2.5 blocks of one byte value.
void UploadGlyphs(TFormMain& form, int which) {
  Upload(form, CmdFontImageBlock86, QByteArray(kBlock * 2 + 512, which ? 'b' : 'a'),
         [](int total, int index, const QByteArray& bytes) {
           return host::GlyphBlock(total, index, QByteArray(16, 'H'), bytes);
         });
}

// Play list `which` (0 or 1): 250 text pages in the extended form, named after the list and
// the row.
void UploadPlaylist(TFormMain& form, int which) {
  constexpr int kEntries = 250, kStride = 104;
  QByteArray list(kEntries * kStride + 19, '\0');
  list[8] = static_cast<char>(kEntries);
  list[10] = 2;  // extended entries
  for (int i = 0; i < kEntries; ++i) {
    list[i * kStride + 19] = 4;  // a text page
    list.replace(i * kStride + 48, 70,
                 host::WideName(QString("%1-%2.dat").arg(which ? "new" : "old").arg(i)));
  }
  Upload(form, CmdPlaylistBlock, list, &host::PlaylistBlock);
}

// What upload `which` (0 or 1) leaves at `file`, made once by an upload not disturbed.
std::string UploadedBytes(void (*upload)(TFormMain&, int), int which, const QString& file) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.LogAutoSave = 0;
  form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
  upload(*form, which);
  return app.read(file);
}
std::string GlyphBytes(int which) {
  return UploadedBytes(&UploadGlyphs, which, "Sys/nfont_00.fnt");
}
// The schedule file that play list `which` is converted into.
std::string PlaylistScheduleBytes(int which) {
  return UploadedBytes(&UploadPlaylist, which, "Data/Playlist/main_000.pla");
}

// Tells the parent that the first rewrite is done: from now on a kill lands mid-loop.
void SayReady(bool& said) {
  if (said) return;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  said = true;
}

void RewriteScheduleForever(TFormMain& form, const AnsiString& path) {
  bool said = false;
  for (int which = 0;; which ^= 1) {
    const std::string bytes = ScheduleBytes(which);
    form.ScheduleCount = static_cast<int>(bytes.size() / 288);
    std::memcpy(form.Schedule.get(), bytes.data(), bytes.size());
    form.SaveSchedule(path);
    SayReady(said);
  }
}

void UploadForever(TFormMain& form, void (*upload)(TFormMain&, int)) {
  form.LinkWriteHook = [](LinkKind, const QByteArray&) {};
  bool said = false;
  for (int which = 0;; which ^= 1) {
    upload(form, which);
    SayReady(said);
  }
}

// The writer: runs only in the child, which the test below starts (DISABLED_, so that ctest
// does not list it as a test of its own).
TEST(KillDuringRewrite, DISABLED_Writer) {
  const QByteArray folder = qgetenv(kWriterFolder);
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill tests";
  TFormMain form(QString::fromUtf8(folder), QStringLiteral("zebl-display"));
  form.Setup.LogAutoSave = 0;
  if (qgetenv(kWriterKind) == "schedule") {
    RewriteScheduleForever(form, form.AppDir + "Data/Playlist/main_000.pla");
  } else if (qgetenv(kWriterKind) == "playlist") {
    UploadForever(form, &UploadPlaylist);
  } else {
    UploadForever(form, &UploadGlyphs);
  }
}

struct KillCase {
  const char* kind;
  const char* file;
  std::string (*content)(int);
  int killWithinUs;  // the first window of the random kill; about one rewrite in a quiet build
};

// Rounds of kills at least, and at most while one content was never caught.
constexpr int kRounds = 25, kMostRounds = 120;

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.kind;
}

class KillDuringRewrite : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillDuringRewrite, LeavesTheOldOrTheNewFileWhole) {
  const KillCase& c = GetParam();
  TempAppDir app;
  auto form = app.makeForm();  // creates the data folders
  form->Setup.LogAutoSave = 0;
  const std::string first = c.content(0), second = c.content(1);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  int seenFirst = 0, seenSecond = 0;
  // A rewrite with its sync takes longer on a loaded disk: while only the first content is
  // caught, the window of the random kill widens (up to 5 s), so the state asserted below
  // comes however slow the machine is.
  int killWithinUs = c.killWithinUs;
  for (int round = 0; round < kMostRounds && (round < kRounds || !seenFirst || !seenSecond);
       ++round) {
    if (round >= kRounds && round % 5 == 0) {
      if (!seenSecond) killWithinUs = std::min(killWithinUs * 2, 5'000'000);
      if (!seenFirst) killWithinUs = std::max(killWithinUs / 2, 1000);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWriterFolder, app.path());
    env.insert(kWriterKind, c.kind);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(app.path());
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=KillDuringRewrite.DISABLED_Writer", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    // Once it rewrites in a loop, kill it after a random while: at any point of a rewrite.
    QByteArray said;
    while (!said.contains("ready") && child.waitForReadyRead(60000)) said += child.readAll();
    ASSERT_TRUE(said.contains("ready"))
        << "the writer never finished a first rewrite: " << said.toStdString()
        << child.readAllStandardError().toStdString();
    QThread::usleep(QRandomGenerator::global()->bounded(killWithinUs));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    // What the start finishes or clears before anything reads the file: a list waiting
    // between its upload and its conversion is converted, the copies of cut saves and
    // uploads go.  Nothing but the file itself is left in its folder.
    form->RemovePartialUploads();
    form->RemoveStaleSaveCopies();
    form->ConvertWaitingPlaylists();
    const QStringList left =
        QDir(QFileInfo(app.file(c.file)).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QFileInfo(c.file).fileName()}) << "round " << round;
    const std::string now = app.read(c.file);
    ASSERT_TRUE(now == first || now == second)
        << "round " << round << ": " << now.size() << " bytes, neither content whole";
    (now == first ? seenFirst : seenSecond)++;
  }
  // Both contents were caught at some kill: the writer really was stopped mid-loop.
  // (Rounds went on while one was missing; 120 of them without it is a writer stuck.)
  EXPECT_GT(seenFirst, 0);
  EXPECT_GT(seenSecond, 0);
}

INSTANTIATE_TEST_SUITE_P(
    StoredFiles, KillDuringRewrite,
    ::testing::Values(KillCase{"schedule", "Data/Playlist/main_000.pla", &ScheduleBytes, 20000},
                      KillCase{"glyphs", "Sys/nfont_00.fnt", &GlyphBytes, 20000},
                      KillCase{"playlist", "Data/Playlist/main_000.pla", &PlaylistScheduleBytes,
                               300000}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.kind); });

}  // namespace

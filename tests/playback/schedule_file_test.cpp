#include <gtest/gtest.h>

#include <QFile>
#include <QTextEdit>
#include <cstring>
#include <string>

#include "temp_app_dir.h"

namespace {

// A row with every byte set, reserved and extra bytes included.
_STItem PatternRow(int seed) {
  _STItem row;
  auto* bytes = reinterpret_cast<uint8_t*>(&row);
  for (size_t i = 0; i < sizeof row; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return row;
}

std::string RowBytes(const _STItem& row) {
  return std::string(reinterpret_cast<const char*>(&row), sizeof row);
}

class ScheduleFile : public ::testing::Test {
 protected:
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  AnsiString Path(const char* name) { return QStringToCp949(dir.file(name)); }
};

TEST_F(ScheduleFile, SaveThenLoadIsByteExact) {
  for (int r = 0; r < 3; ++r) form->Schedule[r] = PatternRow(r);
  form->ScheduleCount = 3;
  ASSERT_TRUE(form->SaveSchedule(Path("s.pla")));
  const std::string saved = dir.read("s.pla");
  ASSERT_EQ(saved.size(), 3 * 288u);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(saved.substr(r * 288, 288), RowBytes(PatternRow(r)));

  std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  form->ScheduleCount = 0;
  ASSERT_TRUE(form->LoadSchedule(Path("s.pla")));
  EXPECT_EQ(form->ScheduleCount, 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(RowBytes(form->Schedule[r]), RowBytes(PatternRow(r)));
  ASSERT_TRUE(form->SaveSchedule(Path("again.pla")));
  EXPECT_EQ(dir.read("again.pla"), saved);
}

TEST_F(ScheduleFile, PartialRowsAndEmptyTables) {
  struct Case {
    size_t size;
    int rows;
  };
  for (const Case c : {Case{289, 1}, Case{287, 0}, Case{0, 0}, Case{576, 2}}) {
    form->Schedule[5] = PatternRow(9);  // must be cleared by every load
    dir.write("p.pla", std::string(c.size, '\x11'));
    form->RichEditLog->clear();
    ASSERT_TRUE(form->LoadSchedule(Path("p.pla"))) << c.size;
    EXPECT_EQ(form->ScheduleCount, c.rows) << c.size;
    // A file cut inside a row says so once; the file itself is left as it is.
    EXPECT_EQ(form->RichEditLog->toPlainText().contains("no whole number of rows"),
              c.size % 288 != 0)
        << c.size;
    EXPECT_EQ(dir.read("p.pla"), std::string(c.size, '\x11'));
    const _STItem zero{};
    for (int r = c.rows; r < kScheduleRows; ++r) {
      ASSERT_EQ(RowBytes(form->Schedule[r]), RowBytes(zero)) << c.size << " row " << r;
    }
  }
  form->ScheduleCount = 0;
  dir.write("e.pla", "something");
  ASSERT_TRUE(form->SaveSchedule(Path("e.pla")));
  EXPECT_EQ(dir.read("e.pla"), "");
}

TEST_F(ScheduleFile, MissingFileKeepsTheTable) {
  form->Schedule[0] = PatternRow(1);
  form->ScheduleCount = 1;
  EXPECT_FALSE(form->LoadSchedule(Path("none.pla")));
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(RowBytes(form->Schedule[0]), RowBytes(PatternRow(1)));
}

TEST_F(ScheduleFile, UncreatableFileIsRefused) {
  form->ScheduleCount = 0;
  EXPECT_FALSE(form->SaveSchedule(Path("no-such-folder/s.pla")));
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Schedule Save [FAIL]"));
}

TEST_F(ScheduleFile, OversizedFileFillsOnlyTheTable) {
  std::string big;
  for (int r = 0; r < kScheduleRows + 3; ++r) big += RowBytes(PatternRow(r));
  dir.write("big.pla", big);
  ASSERT_TRUE(form->LoadSchedule(Path("big.pla")));
  EXPECT_EQ(form->ScheduleCount, kScheduleRows);
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("rows past 1024 ignored"));
  EXPECT_EQ(RowBytes(form->Schedule[kScheduleRows - 1]), RowBytes(PatternRow(kScheduleRows - 1)));
}

// A row change goes to the stored schedule of the file named now.  A save queued under the
// name the schedule file had before is written there first, with its own rows; the change is
// made to the new file's rows, not to the rows queued for the other.
TEST_F(ScheduleFile, ARowChangeAfterTheFileChangedNameLeavesTheOldSaveItsRows) {
  _STItem first = PatternRow(1), second = PatternRow(2);
  first.FileType = second.FileType = 50;
  form->Schedule[0] = first;
  form->ScheduleCount = 1;
  form->Setup.LastSchName = Path("a.pla");
  form->QueueScheduleSave();
  dir.write("b.pla", RowBytes(second));
  form->Setup.LastSchName = Path("b.pla");
  ASSERT_TRUE(form->QueueScheduleRowUpdate(50, [](_STItem& row) { row.ItemSpeed = 77; }));
  form->SaveQueuedFiles();
  EXPECT_EQ(dir.read("a.pla"), RowBytes(first));
  _STItem changed = second;
  changed.ItemSpeed = 77;
  EXPECT_EQ(dir.read("b.pla"), RowBytes(changed));
  // The table in memory is not the stored schedule and stays as it was.
  EXPECT_EQ(RowBytes(form->Schedule[0]), RowBytes(first));
}

// A stored schedule without a row of the kind, or no stored schedule at all: nothing queued,
// the file as it was.
TEST_F(ScheduleFile, ARowChangeWithoutSuchAStoredRowLeavesTheFile) {
  _STItem row = PatternRow(3);
  row.FileType = 51;
  form->Schedule[0] = row;
  row.FileType = 52;
  form->ScheduleCount = 1;
  dir.write("c.pla", RowBytes(row));
  for (const char* name : {"c.pla", "none.pla"}) {
    SCOPED_TRACE(name);
    form->Setup.LastSchName = Path(name);
    EXPECT_FALSE(form->QueueScheduleRowUpdate(51, [](_STItem& r) { r.ItemSpeed = 1; }));
    EXPECT_FALSE(form->ScheduleSaveQueued);
  }
  EXPECT_EQ(dir.read("c.pla"), RowBytes(row));
  EXPECT_FALSE(QFile::exists(dir.file("none.pla")));
}

}  // namespace

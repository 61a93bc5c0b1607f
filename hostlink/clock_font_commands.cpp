// The clock screen (0x96), measurement (0x97), font directory (0x4D) and Windows font
// (0x81, 0x89) commands, and the one-row playback of the background list (0x4F).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/form_main.h"
#include "hostlink/page_data.h"
#include "hostlink/page_request.h"
#include "hostlink/upload_names.h"
#include "platform/fspath.h"

namespace {

using namespace pagedata;

constexpr int32_t kClockHoldTime = 30;  // units of 500 ms

// The line table of one clock screen.
struct ClockLines {
  uint8_t* line;
  int32_t *font, *xPos, *yPos;
  int32_t (*code)[kClockFields];
  int32_t (*color)[kClockFields];
  int32_t (*count)[kClockFields];
};

ClockLines ClockScreen(_STSetup::_STTimeSet& t, int screen) {
  switch (screen) {
    case 0:
      return {t.Line1, t.Font1, t.XPos1, t.YPos1, t.Code1, t.Color1, t.Count1};
    case 1:
      return {t.Line2, t.Font2, t.XPos2, t.YPos2, t.Code2, t.Color2, t.Count2};
    default:
      return {t.Line3, t.Font3, t.XPos3, t.YPos3, t.Code3, t.Color3, t.Count3};
  }
}

}  // namespace

void TFormMain::CmdTimeSetHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, kClockScreenSize, received);
  auto& t = Setup.TimeSet;
  for (int s = 0; s < kClockScreens; ++s) {
    const ClockLines screen = ClockScreen(t, s);
    for (int l = 0; l < kClockLines; ++l) {
      const uint8_t* line = d.data() + 60 * s + 15 * l;
      screen.line[l] = 1;
      screen.font[l] = line[0] - 1;
      screen.xPos[l] = line[1];
      screen.yPos[l] = line[2];
      for (int f = 0; f < kClockFields; ++f) {
        screen.color[l][f] = line[3 + 2 * f];
        screen.code[l][f] = ClockFieldType(line[4 + 2 * f]);
        screen.count[l][f] = 0;
      }
    }
  }
  t.Analog1 = d[kAnalogOn];
  t.AnalogXPos1 = d[kAnalogOn + 1];
  t.AnalogYPos1 = d[kAnalogOn + 2];

  const uint8_t* field = d.data() + kAnalogName;
  if (std::any_of(field, field + kNameFieldSize, [](uint8_t b) { return b != 0; })) {
    StoreWideName(field, kNameFieldSize);
    const AnsiString name = ZeroEndedText(NameBuffer.data(), kNameFieldSize);
    // The name is joined to the video folder: only a bare file name may be.
    if (IsBareFileName(name)) {
      t.AnalogFileName = DataPath(VideoDir, name);
    } else {
      WriteLog("", "Analog clock file name refused: " + name + " [FAIL]", kLogRed);
    }
  }

  // Clock items hold 30 half seconds from their next start on; the file keeps its own (a
  // later save of the schedule changes the stored rows, not these).
  const int32_t count = std::clamp(ScheduleCount, 0, kScheduleRows);
  for (int32_t i = 0; i < count; ++i) {
    if (IsClockScreen(Schedule[i].FileType)) Schedule[i].StayTime = kClockHoldTime;
  }
  LogPageCommand(*this, Language.Text("Message", "Message25"));
  QueuePageSettingsSave(1, 0);
}

void TFormMain::CmdMsgInfoHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, 0, received);
  const int records = received / kMeasureRecordSize;
  if (records > kMeasureRecords) {
    WriteLog("",
             "Measurement: " + std::to_string(records) + " records, the first " +
                 std::to_string(kMeasureRecords) + " taken",
             kLogRed);
  }
  auto& m = Setup.MsgInfo;
  for (int k = 0; k < std::min(records, kMeasureRecords); ++k) {
    for (int j = 0; j < kMeasureLines; ++j) {
      const uint8_t* line = d.data() + kMeasureRecordSize * k + kMeasureLineSize * j;
      m.MIFont[k][j] = line[0] - 1;
      m.MIXPos[k][j] = line[1];
      m.MIYPos[k][j] = line[2];
      m.MIColor[k][j] = line[3];
      m.MIData[k][j] = ZeroEndedText(line + 4, kMeasureTextSize);
    }
  }
  LogPageCommand(*this, Language.Text("FormServerDataTime", "FormServerDataTimergKindItem3"));
  QueuePageSettingsSave(2, 0);
}

void TFormMain::CmdFontInfoHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, kFontDirectorySize, received);
  // A short directory is completed with zeros, in memory and in the file.
  std::copy_n(d.begin(), FontInforData.size(), FontInforData.begin());
  QueueSystemFileSave("FontInforData.dat",
                      QByteArray(reinterpret_cast<const char*>(FontInforData.data()),
                                 static_cast<qsizetype>(FontInforData.size())));
  LogPageCommand(*this, Language.Text("Message", "LogMessage76"));
}

void TFormMain::CmdWindowsFontsHandler() {
  int received = 0;
  const std::vector<uint8_t> d =
      PageRequestBytes(*this, kWindowsFontNameSize * kWindowsFontNames, received);
  AnsiString* names[kWindowsFontNames] = {&Setup.FontName11, &Setup.FontName12, &Setup.FontName13};
  uint8_t* checks[kWindowsFontNames] = {&Setup.FontCheck1, &Setup.FontCheck2, &Setup.FontCheck3};
  for (int j = 0; j < kWindowsFontNames; ++j) {
    *names[j] = ZeroEndedText(d.data() + kWindowsFontNameSize * j, kWindowsFontNameSize);
    *checks[j] = *names[j] == "" || *names[j] == " " ? 0 : 1;
  }
  // Saved with the next write of the main settings.
}

void TFormMain::CmdSelectBlockHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, 1, received);
  if (received < 1) {
    WriteLog("", "Select block frame without its row [FAIL]", kLogRed);
    return;
  }
  if (!FileExists(Setup.BlockImageFileName)) return;
  const int wanted = d[0];

  // The background list's row takes the table's place: it is no schedule, and a save of the
  // schedule (queued or later) writes the stored schedule's rows, not this table.
  // The import replaces the table; a row outside the background list must leave playback
  // running on the table it had.
  const auto kept = std::make_unique<_STItem[]>(kScheduleRows);
  std::memcpy(kept.get(), Schedule.get(), sizeof(_STItem) * kScheduleRows);
  const int32_t keptCount = ScheduleCount;
  const int32_t keptIndex = ScheduleIndex;
  ImportPlaylistFile(1);  // a list that cannot be read leaves the table as it was

  if (wanted < 1 || wanted > ScheduleCount) {
    WriteLog("",
             "Background list row " + std::to_string(wanted) + " of " +
                 std::to_string(ScheduleCount) + " [FAIL]",
             kLogRed);
    std::memcpy(Schedule.get(), kept.get(), sizeof(_STItem) * kScheduleRows);
    ScheduleCount = keptCount;
    ScheduleIndex = keptIndex;
    return;
  }
  StopForNewTable();
  const _STItem row = Schedule[wanted - 1];
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  Schedule[0] = row;
  ScheduleCount = 1;
  ScheduleIndex = 0;
  // The host asks for this item on its own: a word to play it.
  LandPlaybackWord(true, PlayWordFrom::Host, PlayBegin::AsSet, HostFramePlace());
}

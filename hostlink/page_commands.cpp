// The environment and message page commands: one block of the environment page (0x94) or of
// a message page (0x95) with its text file, the clearing of message pages (0x4B) and the
// number of message pages, which rebuilds the schedule (0x4C).
#include <QFile>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/form_main.h"
#include "effects/playlist_codes.h"
#include "hostlink/page_data.h"
#include "hostlink/page_request.h"
#include "platform/fspath.h"

namespace {

using namespace pagedata;

// The pair of a row's effect slot that shows no effect at all.
constexpr _STEffectPair kNoEffectPair = {255, 255};
constexpr uint8_t kAllMessagePages = 0x80;
constexpr uint8_t kShowAtOnce = 1;
// Directions that have a name (the name table holds a few more entries).
constexpr int kNamedDirections = 34;

// The stored values of one block, of the environment page or of a message page.
struct BlockFields {
  int32_t &DispControl, &DispType, &CodeKind, &FontSize;
  AnsiString &EntEffect, &EntDirect, &LasEffect, &LasDirect, &Speed, &Delay;
  int32_t &StartXPos, &StartYPos, &EndXPos, &EndYPos, &BGImage, &ColorType;
  AnsiString &Color, &BGColor;
};

BlockFields EnvironmentFields(_STSetup::_STProtocolInfo& p, int b) {
  return {p.DispControl1[b], p.DispType1[b],  p.CodeKind1[b],  p.FontSize1[b], p.EntEffect1[b],
          p.EntDirect1[b],   p.LasEffect1[b], p.LasDirect1[b], p.Speed1[b],    p.Delay1[b],
          p.StartXPos1[b],   p.StartYPos1[b], p.EndXPos1[b],   p.EndYPos1[b],  p.BGImage1[b],
          p.ColorType1[b],   p.Color1[b],     p.BGColor1[b]};
}

BlockFields MessageFields(_STSetup::_STProtocolInfo& p, int m, int b) {
  return {p.DispControl[m][b], p.DispType[m][b],  p.CodeKind[m][b],  p.FontSize[m][b],
          p.EntEffect[m][b],   p.EntDirect[m][b], p.LasEffect[m][b], p.LasDirect[m][b],
          p.Speed[m][b],       p.Delay[m][b],     p.StartXPos[m][b], p.StartYPos[m][b],
          p.EndXPos[m][b],     p.EndYPos[m][b],   p.BGImage[m][b],   p.ColorType[m][b],
          p.Color[m][b],       p.BGColor[m][b]};
}

// The names of an effect code's pair in the interface language; empty for "no effect".
void EffectNames(const TFormMain& form, uint8_t code, AnsiString& type, AnsiString& direction) {
  uint8_t t = 0, d = 0;
  SplitEffectCode(code, t, d);
  type = t < form.EffectTypeNames.size() ? QStringToCp949(form.EffectTypeNames[t]) : AnsiString();
  direction = d < kNamedDirections ? QStringToCp949(form.DirTypeNames[d]) : AnsiString();
}

// Bytes d2 to d15 and the colour texts into a block (display control is the caller's).
void StoreBlock(TFormMain& form, const BlockFields& f, const PageBlockHeader& h,
                const uint8_t* attributes, int k) {
  f.DispType = h.dispType;
  f.CodeKind = h.codeKind;
  f.FontSize = h.fontByte - 2;
  EffectNames(form, h.enterCode, f.EntEffect, f.EntDirect);
  EffectNames(form, h.exitCode, f.LasEffect, f.LasDirect);
  f.ColorType = h.colorType;
  f.Speed = SpeedText(h.speed, QStringToCp949(form.Language.Text("Message", "Message76")),
                      QStringToCp949(form.Language.Text("Message", "Message77")));
  f.Delay = DurationCodeText(h.delayCode);
  f.StartXPos = h.startX;
  f.StartYPos = h.startY;
  f.EndXPos = h.endX;
  f.EndYPos = h.endY;
  f.BGImage = BackgroundRow(h.background);
  f.Color = ColourDigits(attributes, k, false);
  f.BGColor = ColourDigits(attributes, k, true);
}

_STEffectPair PairOfNames(const TFormMain& form, const AnsiString& type,
                          const AnsiString& direction) {
  // A name that is no longer in the table (another language, an unknown code) gives 255.
  return {static_cast<uint8_t>(form.FindNameIndex(type, 2)),
          static_cast<uint8_t>(form.FindNameIndex(direction, 3))};
}

// The page's effects (block 0 the main area, 1 the second, 2 the third) and the timing,
// repeat and background of the block just received.
void FillPageRow(const TFormMain& form, _STItem& row, const BlockFields (&blocks)[3],
                 const BlockFields& received, uint8_t speed) {
  row.MainEnterEffect = PairOfNames(form, blocks[0].EntEffect, blocks[0].EntDirect);
  row.DivEnterEffect = PairOfNames(form, blocks[1].EntEffect, blocks[1].EntDirect);
  row.Div2EnterEffect = PairOfNames(form, blocks[2].EntEffect, blocks[2].EntDirect);
  row.MainLastEffect = PairOfNames(form, blocks[0].LasEffect, blocks[0].LasDirect);
  row.DivLastEffect = PairOfNames(form, blocks[1].LasEffect, blocks[1].LasDirect);
  row.Div2LastEffect = PairOfNames(form, blocks[2].LasEffect, blocks[2].LasDirect);
  row.ItemSpeed = speed;
  row.StayTime = StayTimeOfDelay(received.Delay);
  row.BGIndex = received.BGImage;
}

void ClearSchedule(TFormMain& form) {
  std::memset(form.Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
}

// The kind of message page m, as one byte.
uint8_t MessagePageKind(int m) {
  return static_cast<uint8_t>(static_cast<int>(FileType::FirstMessage) + m);
}

AnsiString Digit(int n) {
  return std::to_string(n);
}

// The k text bytes of a page block, after its header and its k attribute bytes.
QByteArray PageText(const std::vector<uint8_t>& d, int k) {
  return QByteArray(reinterpret_cast<const char*>(d.data()) + kBlockHeaderSize + k, k);
}

}  // namespace

void TFormMain::CmdEnvDataHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, kBlockHeaderSize, received);
  if (received < 2) {
    RefusePageCommand(*this, "Environment page frame without its block number");
    return;
  }
  const PageBlockHeader h = ReadPageBlockHeader(d.data());
  const int n = h.block;
  if (n >= kBlocksPerPage) {
    RefusePageCommand(*this, "Environment page block " + Digit(n));
    return;
  }
  auto& p = Setup.ProtocolInfo;
  const int k = PageTextLength(received);
  p.BlockNo = n;
  const BlockFields blocks[3] = {EnvironmentFields(p, 0), EnvironmentFields(p, 1),
                                 EnvironmentFields(p, 2)};
  const BlockFields& block = blocks[n];
  block.DispControl = EnvironmentControl(h.control);
  StoreBlock(*this, block, h, d.data() + kBlockHeaderSize, k);
  QueueSystemFileSave("EnvData" + Digit(n) + ".dat", PageText(d, k));

  if (block.DispControl != 0) {
    // The page's own short table takes the schedule's place until it has played.
    int row = 0;
    if (block.DispType == kShowAtOnce) {
      StopForNewTable();
      ClearSchedule(*this);
      ScheduleCount = 1;
    } else {
      // The item on screen plays on; a place holder of its kind stands for it, so the
      // environment page follows when it ends.
      const int32_t current = std::clamp(ScheduleIndex, 0, kScheduleRows - 1);
      const uint8_t onScreen = Schedule[current].FileType;
      ClearSchedule(*this);
      if (onScreen == FileType::Environment) {
        ScheduleCount = 1;
      } else {
        Schedule[0].FileType = onScreen;
        ScheduleCount = 2;
        row = 1;
      }
    }
    ScheduleIndex = 0;
    _STItem& page = Schedule[row];
    page.FileType = static_cast<uint8_t>(FileType::Environment);
    FillPageRow(*this, page, blocks, block, h.speed);
    page.RepeatTimes = block.DispControl;
    LogPageCommand(*this, Language.Text("Message", "Message23"));
    // Shown at once: a host's word to play, from this page.
    if (block.DispType == kShowAtOnce)
      LandPlaybackWord(true, PlayWordFrom::Host, PlayBegin::AsSet, HostFramePlace());
  } else if (p.DispControl1[0] == 0 && p.DispControl1[1] == 0 && p.DispControl1[2] == 0) {
    // The last block went off: the regular schedule comes back at once where the screen
    // plays; a stopped or held screen stays as it is and finds it there.
    StopForNewTable();
    LoadSchedule(Setup.LastSchName);  // a missing file leaves the table as it is
    ScheduleIndex = 0;
    AskPlayDecision(PlayBegin::AsSet);
  }
  QueuePageSettingsSave(4, 0);
}

void TFormMain::CmdMessageDataHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, kBlockHeaderSize, received);
  if (received < 2) {
    RefusePageCommand(*this, "Message page frame without its page and block numbers");
    return;
  }
  const PageBlockHeader h = ReadPageBlockHeader(d.data());
  const int m = h.slot;
  const int n = h.block;
  if (m >= kMessageSlots || n >= kBlocksPerPage) {
    RefusePageCommand(*this, "Message page " + Digit(m) + " block " + Digit(n));
    return;
  }
  auto& p = Setup.ProtocolInfo;
  const int k = PageTextLength(received);
  p.PageNo2 = m;
  p.BlockNo2 = n;
  const BlockFields blocks[3] = {MessageFields(p, m, 0), MessageFields(p, m, 1),
                                 MessageFields(p, m, 2)};
  const BlockFields& block = blocks[n];
  block.DispControl = MessageControl(h.control);
  StoreBlock(*this, block, h, d.data() + kBlockHeaderSize, k);
  QueueSystemFileSave("MessageData" + Digit(m) + Digit(n) + ".dat", PageText(d, k));

  const int32_t count = std::clamp(ScheduleCount, 0, kScheduleRows);
  int32_t found = -1;
  for (int32_t i = 0; i < count && found < 0; ++i) {
    if (Schedule[i].FileType == MessagePageKind(m)) found = i;
  }
  const auto fill = [&](_STItem& row) { FillPageRow(*this, row, blocks, block, h.speed); };
  // The row that plays changes; the schedule file gets the change in the stored schedule's
  // row of the page, whatever table plays now (an environment page's, select-block's row)
  // and whatever it holds for the moment (the clock screens' hold times): as if the
  // schedule had stood.
  if (found >= 0) {
    fill(Schedule[found]);
    if (block.DispType == kShowAtOnce) StopForNewTable();
  }
  // The page's section is saved where the stored schedule has a row of the page, never by the
  // table playing now: that table is loaded only when playback first starts (or is select-
  // block's row), so following it would make the same commands store other values by timing.
  if (QueueScheduleRowUpdate(MessagePageKind(m), fill))
    QueuePageSettingsSave(0, static_cast<uint8_t>(m));
  if (found >= 0 && block.DispType == kShowAtOnce) {
    ScheduleIndex = found;
    LandPlaybackWord(true, PlayWordFrom::Host, PlayBegin::AsSet, HostFramePlace());
  }
  LogPageCommand(*this, Language.Text("Message", "Message24"));
}

void TFormMain::CmdClearMessageHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, 1, received);
  if (received < 1) {
    RefusePageCommand(*this, "Clear message frame without its page number");
    return;
  }
  int first = d[0];
  int last = d[0];
  if (d[0] == kAllMessagePages) {
    first = 0;
    last = kMessageSlots - 1;
  } else if (d[0] >= kMessageSlots) {
    RefusePageCommand(*this, "Clear message page " + Digit(d[0]));
    return;
  }
  // Only memory changes: the settings file keeps the old controls until the page is saved.
  for (int m = first; m <= last; ++m) {
    for (int n = 0; n < kBlocksPerPage; ++n) {
      const AnsiString name = "MessageData" + Digit(m) + Digit(n) + ".dat";
      DropQueuedSystemFile(name);  // a block of this pass is cleared with the page
      const AnsiString path = DataPath(SysDir, name);
      if (FileExists(path)) QFile::remove(FsPath(path));
      Setup.ProtocolInfo.DispControl[m][n] = 0;
    }
  }
}

void TFormMain::CmdMessageCountHandler() {
  int received = 0;
  const std::vector<uint8_t> d = PageRequestBytes(*this, 1, received);
  if (received < 1) {
    RefusePageCommand(*this, "Message count frame without its count");
    return;
  }
  const int count = d[0];
  Setup.SvrMsgMaxCnt = count;
  ScheduleIndex = 0;
  ClearSchedule(*this);
  ScheduleCount = count;
  StopForNewTable();

  AnsiString name = QStringToCp949(FileTypeNames[static_cast<int>(FileType::FirstMessage)]);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
  name.resize(std::min(name.size(), sizeof(_STItem::ContentName)));
  for (int i = 0; i < count; ++i) {
    _STItem& row = Schedule[i];
    row.FileType = MessagePageKind(i);  // modulo 256 from row 206 on
    std::memcpy(row.ContentName, name.data(), name.size());
    row.DivLastEffect = kNoEffectPair;
    row.ItemSpeed = 30;
    row.StayTime = 2;
    row.RepeatTimes = 1;
  }
  QueueSettingsSave();
  QueueScheduleSave();  // a failure leaves the new table in memory only
  LandPlaybackWord(true, PlayWordFrom::Host, PlayBegin::AsSet, HostFramePlace());
}

// The page sections of the settings file: TimeSet (clock screens), MsgInfo (measurement
// lines), EntInfo and ProtocolInfo (environment and message pages).  Each section is one
// ordered list of keys, walked the same way for reading and for writing.
#include <string>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "core/pending_ini_writes.h"
#include "platform/inifile.h"

namespace {

// Which C++ type a key's `field` points at: Int an int32_t, Flag a uint8_t holding 0 or 1, Text an
// AnsiString kept as the file's bytes, Wide a QString turned to and from code page 949 on each
// read and write.
enum class PageKind { Int, Flag, Text, Wide };

// One key of a page section: where its value lives and its default.
struct PageKey {
  AnsiString key;
  PageKind kind;
  // Untyped: `kind` alone decides the cast in ReadKeys and WriteKeys, so a key added with the
  // wrong adder would read or write the wrong type; the lists are built and used within one call,
  // while the setup they point into lives on.
  void* field;
  int32_t number = 0;  // default of Int and Flag keys
  AnsiString text;     // default of Text and Wide keys (code page 949)
};

using KeyList = std::vector<PageKey>;

// Each adder appends one key, so the order of the calls is the order keys are read and written,
// and the adder's pointer type ties `field` to `kind`.
void AddInt(KeyList& keys, AnsiString key, int32_t* field, int32_t def) {
  keys.push_back({std::move(key), PageKind::Int, field, def, {}});
}
void AddFlag(KeyList& keys, AnsiString key, uint8_t* field, bool def) {
  // A flag's default is kept as 1 or 0 in `number`, beside the Int defaults.
  keys.push_back({std::move(key), PageKind::Flag, field, def ? 1 : 0, {}});
}
void AddText(KeyList& keys, AnsiString key, AnsiString* field, AnsiString def) {
  keys.push_back({std::move(key), PageKind::Text, field, 0, std::move(def)});
}
void AddWide(KeyList& keys, AnsiString key, QString* field, AnsiString def) {
  keys.push_back({std::move(key), PageKind::Wide, field, 0, std::move(def)});
}

void ReadKeys(const TIniFile& ini, const AnsiString& section, const KeyList& keys) {
  // A key absent from the file takes its default, so a new or emptied section still fills every
  // field.
  for (const PageKey& k : keys) {
    switch (k.kind) {
      case PageKind::Int:
        *static_cast<int32_t*>(k.field) = ini.ReadInteger(section, k.key, k.number);
        break;
      case PageKind::Flag:
        *static_cast<uint8_t*>(k.field) = ini.ReadBool(section, k.key, k.number != 0) ? 1 : 0;
        break;
      case PageKind::Text:
        *static_cast<AnsiString*>(k.field) = ini.ReadString(section, k.key, k.text);
        break;
      case PageKind::Wide:
        *static_cast<QString*>(k.field) = Cp949ToQString(ini.ReadString(section, k.key, k.text));
        break;
    }
  }
}

// The keys' values as memory holds them now, for the settings file's next write.
void WriteKeys(PendingIniWrites& ini, const AnsiString& section, const KeyList& keys) {
  // The value is read from the field when this runs, not when the list was built: the keys hold
  // pointers, not copies.
  for (const PageKey& k : keys) {
    switch (k.kind) {
      case PageKind::Int:
        ini.WriteInteger(section, k.key, *static_cast<int32_t*>(k.field));
        break;
      case PageKind::Flag:
        ini.WriteBool(section, k.key, *static_cast<uint8_t*>(k.field) != 0);
        break;
      case PageKind::Text:
        ini.WriteString(section, k.key, *static_cast<AnsiString*>(k.field));
        break;
      case PageKind::Wide:
        ini.WriteString(section, k.key, QStringToCp949(*static_cast<QString*>(k.field)));
        break;
    }
  }
}

AnsiString Num(int n) {
  // Plain decimal with no padding: Num(10) is "10", so a two-digit page number just lengthens the
  // key.
  return std::to_string(n);
}

// ---- TimeSet ------------------------------------------------------------------------------

const char* const kLineWords[4] = {"First", "Second", "Third", "Fourth"};

// Pointers into one clock screen: four line flags, four fonts and positions, and three 4 by 6
// tables of line fields.
struct ClockScreen {
  uint8_t* line;
  int32_t* font;
  int32_t* xPos;
  int32_t* yPos;
  int32_t (*code)[6];
  int32_t (*color)[6];
  int32_t (*count)[6];
};

// The line table of one screen after its analog and picture keys: fonts, x and y positions
// of lines 1 to 4, then codes, colours and counts of line 1 fields 1 to 6, line 2 ...
void AddLineTable(KeyList& keys, const ClockScreen& s, int screen) {
  const AnsiString digit = Num(screen);
  const struct {
    const char* family;
    int32_t* values;
  } lineFamilies[] = {{"Font", s.font}, {"XPos", s.xPos}, {"YPos", s.yPos}};
  for (const auto& f : lineFamilies) {
    for (int l = 0; l < 4; ++l) {
      // The font family is told apart by its pointer, so fonts default to 2 and positions to 0.
      AddInt(keys, kLineWords[l] + AnsiString(f.family) + digit, &f.values[l],
             f.values == s.font ? 2 : 0);
    }
  }
  const struct {
    const char* family;
    int32_t (*values)[6];
    int32_t def;
  } fieldFamilies[] = {{"Code", s.code, 0}, {"Color", s.color, 1}, {"Count", s.count, 0}};
  for (const auto& f : fieldFamilies) {
    for (int l = 0; l < 4; ++l) {
      for (int i = 0; i < 6; ++i) {
        AddInt(keys, kLineWords[l] + AnsiString(f.family) + digit + Num(i + 1), &f.values[l][i],
               f.def);
      }
    }
  }
}

void AddLineFlags(KeyList& keys, uint8_t* line, int screen) {
  // "FirstLine1" to "FourthLine1" for screen 1; every line starts shown.
  for (int l = 0; l < 4; ++l)
    AddFlag(keys, kLineWords[l] + AnsiString("Line") + Num(screen), &line[l], true);
}

KeyList TimeSetKeys(_STSetup::_STTimeSet& t) {
  // Per screen 4 flags, 3 analog numbers, 1 file name and 84 table keys make 92; with TimeType and
  // three SelectType keys, 280 in all.
  KeyList keys;
  AddInt(keys, "TimeType", &t.TimeType, 0);
  for (int i = 0; i < 3; ++i) AddInt(keys, "SelectType" + Num(i + 1), &t.SelectType[i], 0);

  AddLineFlags(keys, t.Line1, 1);
  // Screen 1 names its analog file before the analog numbers; screens 2 and 3 name a background
  // image after them. The list order follows that.
  AddText(keys, "AnalogFileName", &t.AnalogFileName, "");
  AddInt(keys, "Analog1", &t.Analog1, 0);
  AddInt(keys, "AnalogXPos1", &t.AnalogXPos1, 0);
  AddInt(keys, "AnalogYPos1", &t.AnalogYPos1, 0);
  AddLineTable(keys, {t.Line1, t.Font1, t.XPos1, t.YPos1, t.Code1, t.Color1, t.Count1}, 1);

  AddLineFlags(keys, t.Line2, 2);
  AddInt(keys, "Analog2", &t.Analog2, 0);
  AddInt(keys, "AnalogXPos2", &t.AnalogXPos2, 0);
  AddInt(keys, "AnalogYPos2", &t.AnalogYPos2, 0);
  AddText(keys, "BGImageFileName2", &t.BGImageFileName2, "");
  AddLineTable(keys, {t.Line2, t.Font2, t.XPos2, t.YPos2, t.Code2, t.Color2, t.Count2}, 2);

  AddLineFlags(keys, t.Line3, 3);
  AddInt(keys, "Analog3", &t.Analog3, 0);
  AddInt(keys, "AnalogXPos3", &t.AnalogXPos3, 0);
  AddInt(keys, "AnalogYPos3", &t.AnalogYPos3, 0);
  AddText(keys, "BGImageFileName3", &t.BGImageFileName3, "");
  AddLineTable(keys, {t.Line3, t.Font3, t.XPos3, t.YPos3, t.Code3, t.Color3, t.Count3}, 3);
  return keys;
}

// ---- MsgInfo ------------------------------------------------------------------------------

KeyList MsgInfoKeys(_STSetup::_STMsgInfo& m) {
  KeyList keys;
  for (int r = 0; r < 8; ++r) {
    const AnsiString rec = "MI" + Num(r + 1);
    AddFlag(keys, "MICheck" + Num(r + 1), &m.MICheck[r], r == 0);
    for (int l = 0; l < 4; ++l) {
      const AnsiString line = Num(l + 1);
      AddInt(keys, rec + "Font" + line, &m.MIFont[r][l], 2);
      AddInt(keys, rec + "XPos" + line, &m.MIXPos[r][l], 6);
      AddInt(keys, rec + "YPos" + line, &m.MIYPos[r][l], 2);
      AddInt(keys, rec + "Color" + line, &m.MIColor[r][l], 1);
      AddText(keys, rec + "Data" + line, &m.MIData[r][l], "1234567890");
    }
  }
  return keys;
}

// ---- EntInfo ------------------------------------------------------------------------------

KeyList EntInfoKeys(_STSetup::_STEntInfo& e) {
  KeyList k;
  // The key strings are the settings file's own spelling; changing one would leave its stored
  // value unread and write a new key beside it.
  AddInt(k, "TabKind", &e.TabKind, 1);
  AddInt(k, "YScreen", &e.YScreen, 0);
  AddInt(k, "DisEffect", &e.DisEffect, 1);
  AddInt(k, "BGImage", &e.BGImage, 0);
  AddText(k, "DisplayCnt", &e.DisplayCnt, "3");
  AddInt(k, "FontSize1", &e.FontSize1, 1);
  AddInt(k, "FontSize2", &e.FontSize2, 1);
  AddInt(k, "FontSize3", &e.FontSize3, 1);
  AddInt(k, "DispKind", &e.DispKind, 1);
  AddInt(k, "Vriable", &e.Vriable, 0);
  AddInt(k, "LModuleCnt", &e.LModuleCnt, 0);
  AddInt(k, "LImageData", &e.LImageData, 0);
  AddInt(k, "RImageData", &e.RImageData, 0);
  AddInt(k, "CodeIndex", &e.CodeIndex, 0);
  AddInt(k, "FrameLREffect", &e.FrameLREffect, 6);
  AddInt(k, "FrameMEffect", &e.FrameMEffect, 6);
  AddText(k, "FrameSpeed", &e.FrameSpeed, "20");
  AddText(k, "FrameDelay", &e.FrameDelay, "2");
  AddInt(k, "YStartNum", &e.YStartNum, 0);
  AddText(k, "EntData", &e.EntData, "1234567890");
  AddText(k, "EntColor", &e.EntColor, "3");
  AddFlag(k, "Block", &e.Block, false);
  AddInt(k, "YScreen2", &e.YScreen2, 0);
  AddInt(k, "BGImage2", &e.BGImage2, 0);
  AddInt(k, "FlahSave2", &e.FlahSave2, 0);
  AddInt(k, "FontSize21", &e.FontSize21, 1);
  AddInt(k, "FontSize22", &e.FontSize22, 1);
  AddInt(k, "FontSize23", &e.FontSize23, 1);
  AddInt(k, "DispKind2", &e.DispKind2, 1);
  AddInt(k, "Vriable2", &e.Vriable2, 0);
  AddInt(k, "LModuleCnt2", &e.LModuleCnt2, 0);
  AddInt(k, "UserFontPos2", &e.UserFontPos2, 0);
  AddInt(k, "UserFontColor2", &e.UserFontColor2, 0);
  AddInt(k, "CodeIndex2", &e.CodeIndex2, 0);
  AddInt(k, "FrameDEffect2", &e.FrameDEffect2, 6);
  AddInt(k, "FrameMEffect2", &e.FrameMEffect2, 6);
  AddText(k, "FrameSpeed2", &e.FrameSpeed2, "20");
  AddText(k, "FrameDelay2", &e.FrameDelay2, "2");
  AddInt(k, "YStartNum2", &e.YStartNum2, 0);
  AddText(k, "EntData2", &e.EntData2, "1234567890");
  AddText(k, "EntColor2", &e.EntColor2, "3");
  AddFlag(k, "Block2", &e.Block2, false);
  AddFlag(k, "SaveControl", &e.SaveControl, false);
  AddText(k, "EntUserFont", &e.EntUserFont, "e000e001e002e003");
  AddInt(k, "emgLeftModule", &e.emgLeftModule, 0);
  AddInt(k, "emgRightModule", &e.emgRightModule, 0);
  return k;
}

// ---- ProtocolInfo -------------------------------------------------------------------------

// The fixed Korean names of "no effect" and "no direction", the defaults in every language.
const AnsiString& NoEffectName() {
  // Built once, on the first call, and kept for the program's life; C++ makes that first
  // initialisation happen once even across threads.
  static const AnsiString name = QStringToCp949(QString::fromUtf8("효과 없음"));
  return name;
}
const AnsiString& NoDirectionName() {
  static const AnsiString name = QStringToCp949(QString::fromUtf8("방향 없음"));
  return name;
}

// The 19 values of one block, of the environment page or of a message page row.
struct PageBlock {
  // One block's fields as pointers, so a single AddBlockKeys serves both the environment page's
  // arrays and the message table's rows.
  int32_t* DispControl;
  int32_t* DispType;
  int32_t* CodeKind;
  int32_t* FontSize;
  AnsiString* EntEffect;
  AnsiString* EntDirect;
  AnsiString* LasEffect;
  AnsiString* LasDirect;
  AnsiString* Speed;
  AnsiString* Delay;
  int32_t* StartXPos;
  int32_t* StartYPos;
  int32_t* EndXPos;
  int32_t* EndYPos;
  int32_t* BGImage;
  int32_t* ColorType;
  AnsiString* Color;
  AnsiString* BGColor;
  QString* Data;
};

PageBlock EnvironmentBlock(_STSetup::_STProtocolInfo& p, int b) {
  // `b` is not checked here; callers pass 0 to 2.
  return {&p.DispControl1[b], &p.DispType1[b],  &p.CodeKind1[b],  &p.FontSize1[b], &p.EntEffect1[b],
          &p.EntDirect1[b],   &p.LasEffect1[b], &p.LasDirect1[b], &p.Speed1[b],    &p.Delay1[b],
          &p.StartXPos1[b],   &p.StartYPos1[b], &p.EndXPos1[b],   &p.EndYPos1[b],  &p.BGImage1[b],
          &p.ColorType1[b],   &p.Color1[b],     &p.BGColor1[b],   &p.Data1[b]};
}

PageBlock MessageBlock(_STSetup::_STProtocolInfo& p, int row, int b) {
  // Neither `row` nor `b` is checked here; PageSection and LoadPageSettings keep row within the
  // table.
  return {&p.DispControl[row][b], &p.DispType[row][b],  &p.CodeKind[row][b],  &p.FontSize[row][b],
          &p.EntEffect[row][b],   &p.EntDirect[row][b], &p.LasEffect[row][b], &p.LasDirect[row][b],
          &p.Speed[row][b],       &p.Delay[row][b],     &p.StartXPos[row][b], &p.StartYPos[row][b],
          &p.EndXPos[row][b],     &p.EndYPos[row][b],   &p.BGImage[row][b],   &p.ColorType[row][b],
          &p.Color[row][b],       &p.BGColor[row][b],   &p.Data[row][b]};
}

// The keys of one block in file order; the key is the family word, the page number (1 for
// the environment page, row + 2 for a message page) and the block number 1 to 3.
void AddBlockKeys(KeyList& k, const PageBlock& b, int pageNumber, int block, bool environment,
                  bool withDispControl) {
  // Example: message row 9 is page 11, and its first block gives "111", so its data key is
  // "Data111"; block numbers stay one digit, so suffixes cannot collide.
  const AnsiString n = Num(pageNumber) + Num(block + 1);
  // Left out when the environment page is loaded, so the zeroes LoadPageSettings puts in first
  // stand; an environment block defaults to 0, a message block to 1.
  if (withDispControl) AddInt(k, "DispControl" + n, b.DispControl, environment ? 0 : 1);
  AddInt(k, "DispType" + n, b.DispType, 0);
  AddInt(k, "CodeKind" + n, b.CodeKind, 0);
  AddInt(k, "FontSize" + n, b.FontSize, 1);
  AddText(k, "EntEffect" + n, b.EntEffect, NoEffectName());
  AddText(k, "EntDirect" + n, b.EntDirect, NoDirectionName());
  AddText(k, "LasEffect" + n, b.LasEffect, NoEffectName());
  AddText(k, "LasDirect" + n, b.LasDirect, NoDirectionName());
  AddInt(k, "StartXPos" + n, b.StartXPos, 0);
  AddInt(k, "StartYPos" + n, b.StartYPos, 0);
  AddInt(k, "EndXPos" + n, b.EndXPos, 0);
  AddInt(k, "EndYPos" + n, b.EndYPos, 0);
  AddInt(k, "BGImage" + n, b.BGImage, 0);
  AddInt(k, "ColorType" + n, b.ColorType, 0);
  // Speed and Delay follow ColorType in the file, not their place in PageBlock; the key order here
  // is the one used both ways.
  AddText(k, "Speed" + n, b.Speed, "20");
  AddText(k, "Delay" + n, b.Delay, "2");
  AddText(k, "Color" + n, b.Color, "1");
  AddText(k, "BGColor" + n, b.BGColor, "0");
  // The only Wide key of a block: its text passes through QString, the others stay as file bytes.
  AddWide(k, "Data" + n, b.Data, environment ? "1234567890" : "ABCDEF");
}

// "TabKind", "BlockNo" and the environment page's three blocks.
KeyList EnvironmentKeys(_STSetup::_STProtocolInfo& p, bool withDispControl) {
  // Two page keys, then three blocks of 18 or 19 keys, depending on withDispControl.
  KeyList k;
  AddInt(k, "TabKind", &p.TabKind, 0);
  AddInt(k, "BlockNo", &p.BlockNo, 0);
  for (int b = 0; b < 3; ++b) {
    AddBlockKeys(k, EnvironmentBlock(p, b), 1, b, true, withDispControl);
  }
  return k;
}

// "BlockNo2", "PageNo2" and the three blocks of each of `rows`.
KeyList MessageKeys(_STSetup::_STProtocolInfo& p, int firstRow, int lastRow) {
  // Rows firstRow to lastRow, both included, so a single row is saved with equal bounds.
  KeyList k;
  AddInt(k, "BlockNo2", &p.BlockNo2, 0);
  AddInt(k, "PageNo2", &p.PageNo2, 0);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int b = 0; b < 3; ++b) AddBlockKeys(k, MessageBlock(p, row, b), row + 2, b, false, true);
  }
  return k;
}

// Rows of the message page table that the settings file keeps.
constexpr int kStoredMessageRows = 10;

}  // namespace

// Fills Setup's four page sections from the settings file, each from its own key list.
void TFormMain::LoadPageSettings() {
  const TIniFile ini(SettingsPath());
  ReadKeys(ini, "TimeSet", TimeSetKeys(Setup.TimeSet));
  ReadKeys(ini, "MsgInfo", MsgInfoKeys(Setup.MsgInfo));
  ReadKeys(ini, "EntInfo", EntInfoKeys(Setup.EntInfo));
  // No environment page shows after a start until the host sends one again: its block
  // controls start at 0 whatever the file holds.
  for (int32_t& control : Setup.ProtocolInfo.DispControl1) control = 0;
  // DispControl keys are skipped here, so the environment controls stay 0 as set above.
  ReadKeys(ini, "ProtocolInfo", EnvironmentKeys(Setup.ProtocolInfo, false));
  // The message rows share the ProtocolInfo section with the environment page; only the first
  // kStoredMessageRows rows are read.
  ReadKeys(ini, "ProtocolInfo", MessageKeys(Setup.ProtocolInfo, 0, kStoredMessageRows - 1));
}

namespace {

// The section and keys of a page selector (1 TimeSet, 2 MsgInfo, 4 the environment page, 0 a
// message page); false, with a red log line, for one that is refused.
bool PageSection(TFormMain& form, uint8_t selector, uint8_t page, AnsiString& section,
                 KeyList& keys) {
  auto& setup = form.Setup;
  // Any selector outside 0, 1, 2 and 4 is refused below with a red log line.
  switch (selector) {
    case 1:
      section = "TimeSet";
      keys = TimeSetKeys(setup.TimeSet);
      return true;
    case 2:
      section = "MsgInfo";
      keys = MsgInfoKeys(setup.MsgInfo);
      return true;
    case 4:
      section = "ProtocolInfo";
      keys = EnvironmentKeys(setup.ProtocolInfo, true);
      return true;
    case 0:
      // `page` is a row index from 0; a row past the table is refused before MessageBlock would
      // index it.
      if (page >= _STSetup::kMessagePageRows) {
        form.WriteLog("", "Message Page " + Num(page) + " Save [FAIL]", kLogRed);
        return false;
      }
      section = "ProtocolInfo";
      // Only that row's keys: page 3 writes keys with page number 5, such as "Data51".
      keys = MessageKeys(setup.ProtocolInfo, page, page);
      return true;
    default:
      form.WriteLog("", "Page Settings " + Num(selector) + " Save [FAIL]", kLogRed);
      return false;
  }
}

}  // namespace

// Puts the current values of one page section into `writes`; a refused selector or page adds
// nothing and returns false, its red log line already written.
bool TFormMain::PutPageSettings(PendingIniWrites& writes, uint8_t selector, uint8_t page) {
  KeyList keys;
  AnsiString section;
  if (!PageSection(*this, selector, page, section, keys)) return false;
  WriteKeys(writes, section, keys);
  return true;
}

/*
 * Lists every key of the settings file's sections Main, Time and Bright as a table that pairs a
 * section and key with a value kind, a default and a function that finds the field in a TFormMain.
 * The field functions return an untyped pointer, so the kind alone decides how a reader or writer
 * treats the memory behind it. Each list is built once, on the first call to its getter, and the
 * order of its entries is the order in which its keys are written.
 */
#include "core/settings_keys.h"

#include "core/form_main.h"

// Yields a lambda without captures, which converts to the plain function pointer
// SettingEntry::field, pointing into the form's Setup record; the kind given next to it must match
// the real type of that field.
#define SETUP(name) [](TFormMain& m) -> void* { return &m.Setup.name; }
// Same as SETUP, but for members of the form itself (OldLogDate, PortOpen, MainFormHide,
// Control.StopGuardWord) that lie outside Setup.
#define MEMBER(name) [](TFormMain& m) -> void* { return &m.name; }

namespace {

// Returns a reference to the form's own member, so a Path entry's folder is looked up on each use
// and follows later changes to PlaylistDir.
const AnsiString& PlaylistFolder(const TFormMain& m) {
  return m.PlaylistDir;
}
const AnsiString& FontFolder(const TFormMain& m) {
  return m.FontDir;
}

// Text entries keep number 0; only the text default counts.
SettingEntry Text(const char* s, const char* k, void* (*f)(TFormMain&), const char* def) {
  return {s, k, SettingKind::Text, f, 0, def};
}
// Every Path entry lies in section Main; its default is a bare file name, which the folder
// function supplies with a folder.
SettingEntry Path(const char* k, void* (*f)(TFormMain&), const char* def,
                  const AnsiString& (*folder)(const TFormMain&)) {
  return {"Main", k, SettingKind::Path, f, 0, def, folder};
}
// Numeric entries keep the empty text default; def is stored in number whatever the width of the
// kind, for example 5000 for IPPort as Int.
SettingEntry Num(const char* s, const char* k, SettingKind kind, void* (*f)(TFormMain&),
                 int32_t def) {
  return {s, k, kind, f, def};
}
// Only section Time uses these. keepsCurrent makes a missing key leave the field as it stands, so
// number and text are never the default here.
SettingEntry Current(const char* k, SettingKind kind, void* (*f)(TFormMain&)) {
  return {"Time", k, kind, f, 0, "", nullptr, true};
}

}  // namespace

// The two entries written with braces (UseFTP, OldLogDate) take the struct's member defaults:
// number 0, empty text, no folder and keepsCurrent false.
const std::vector<SettingEntry>& MainSettingEntries() {
  using K = SettingKind;
  // A function-local static is built on the first call, with initialisation the language makes
  // safe across threads. Inserting an entry also moves where its key lands in the written file.
  static const std::vector<SettingEntry> entries = {
      Text("Main", "PortUse1", SETUP(PortUse1), "COM1"),
      Num("Main", "BaudRate1", K::ByteS, SETUP(BaudRate1), 6),
      Text("Main", "PortUse2", SETUP(PortUse2), "COM2"),
      Num("Main", "BaudRate2", K::ByteS, SETUP(BaudRate2), 2),
      Num("Main", "DTR1", K::ByteS, SETUP(DTR1), 0),
      Num("Main", "RTS1", K::ByteS, SETUP(RTS1), 0),
      Num("Main", "DTR2", K::ByteS, SETUP(DTR2), 0),
      Num("Main", "RTS2", K::ByteS, SETUP(RTS2), 0),
      Text("Main", "IPAddress", SETUP(IPAddress), "127.0.0.1"),
      Num("Main", "IPPort", K::Int, SETUP(IPPort), 5000),
      Num("Main", "ServerPort", K::Int, SETUP(ServerPort), 5000),
      Text("Main", "UDPIPAddress", SETUP(UDPIPAddress), "127.0.0.1"),
      Num("Main", "Main_DSP_PORT", K::Int, SETUP(Main_DSP_PORT), 5108),
      Num("Main", "Main_SRC_PORT", K::Int, SETUP(Main_SRC_PORT), 5109),
      Num("Main", "DDNS", K::Flag, SETUP(DDNS), 0),
      Num("Main", "ComKind", K::ByteU, SETUP(ComKind), 2),
      {"Main", "UseFTP", K::WriteOnlyZero, SETUP(UseFTP)},
      Num("Main", "ZeblAddress", K::Int, SETUP(ZeblAddress), 0),
      Text("Main", "ShowTitleLeft", SETUP(ShowTitleLeft), "ZEBL Display"),
      Text("Main", "ShowTitleRight", SETUP(ShowTitleRight), ""),
      Num("Main", "SvrCommOpenDly", K::Int, SETUP(SvrCommOpenDly), 25000),
      Num("Main", "CommDelayTime", K::Int, SETUP(CommDelayTime), 300),
      Num("Main", "CommWaitingTime", K::Int, SETUP(CommWaitingTime), 1000),
      Num("Main", "FlagReplyPacket", K::Flag, SETUP(FlagReplyPacket), 0),
      Num("Main", "SvrMsgMaxCnt", K::Int, SETUP(SvrMsgMaxCnt), 10),
      Num("Main", "PreviewXPos", K::Int, SETUP(PreviewXPos), 0),
      Num("Main", "PreviewYPos", K::Int, SETUP(PreviewYPos), 0),
      Num("Main", "Direct", K::ByteS, SETUP(Direct), 0),
      Path("LastSchName", SETUP(LastSchName), "Korvo.pla", PlaylistFolder),
      Num("Main", "ModuleWidth", K::Int, SETUP(ModuleWidth), 8),
      Num("Main", "ModuleHeight", K::Int, SETUP(ModuleHeight), 5),
      Num("Main", "DivisionHeight", K::Int, SETUP(DivisionHeight), 1),
      Num("Main", "DisplayType", K::Int, SETUP(DisplayType), 0),
      Num("Main", "ProgramType", K::Int, SETUP(ProgramType), 24),
      Num("Main", "ZEBLType2", K::Int, SETUP(ZEBLType2), 0),
      Path("BlockImageFileName", SETUP(BlockImageFileName), "BlockImg.bgp", PlaylistFolder),
      Path("BlockAniFileName", SETUP(BlockAniFileName), "BlockAni.zq2", PlaylistFolder),
      Path("InforImageFileName", SETUP(InforImageFileName), "InforImg.zq3", PlaylistFolder),
      Path("FontFileName11", SETUP(FontFileName11), "QNT-ENG08x16-Gothic.fnt", FontFolder),
      Path("FontFileName12", SETUP(FontFileName12), "QNT-KOR16x16-Roman.fnt", FontFolder),
      Path("FontFileName13", SETUP(FontFileName13), "QNT-USER16x16-ASCII-Roman.fnt", FontFolder),
      Path("FontFileName21", SETUP(FontFileName21), "", FontFolder),
      Path("FontFileName22", SETUP(FontFileName22), "", FontFolder),
      Path("FontFileName23", SETUP(FontFileName23), "", FontFolder),
      Path("FontFileName31", SETUP(FontFileName31), "", FontFolder),
      Path("FontFileName32", SETUP(FontFileName32), "", FontFolder),
      Path("FontFileName33", SETUP(FontFileName33), "", FontFolder),
      Path("FontFileName41", SETUP(FontFileName41), "", FontFolder),
      Path("FontFileName42", SETUP(FontFileName42), "", FontFolder),
      Path("FontFileName43", SETUP(FontFileName43), "", FontFolder),
      Text("Main", "FontName11", SETUP(FontName11), "MS Gothic"),
      Text("Main", "FontName12", SETUP(FontName12), "\xB9\xD9\xC5\xC1\xC3\xBC"),  // 바탕체
      Text("Main", "FontName13", SETUP(FontName13), "MS Gothic"),
      Text("Main", "FontName21", SETUP(FontName21), ""),
      Text("Main", "FontName22", SETUP(FontName22), ""),
      Text("Main", "FontName23", SETUP(FontName23), ""),
      Text("Main", "FontName31", SETUP(FontName31), ""),
      Text("Main", "FontName32", SETUP(FontName32), ""),
      Text("Main", "FontName33", SETUP(FontName33), ""),
      Text("Main", "FontName41", SETUP(FontName41), ""),
      Text("Main", "FontName42", SETUP(FontName42), ""),
      Text("Main", "FontName43", SETUP(FontName43), ""),
      Num("Main", "FontCheck1", K::Flag, SETUP(FontCheck1), 0),
      Num("Main", "FontCheck2", K::Flag, SETUP(FontCheck2), 0),
      Num("Main", "FontCheck3", K::Flag, SETUP(FontCheck3), 0),
      Text("Main", "VerInfo1", SETUP(VerInfo1), "[ZUDIDARA]-08x12"),
      Text("Main", "VerInfo2", SETUP(VerInfo2), "-001 SD V05.01 2014-01-29"),
      Num("Main", "LogLife", K::Int, SETUP(LogLife), 15),
      Num("Main", "LogAutoSave", K::Flag, SETUP(LogAutoSave), 1),
      Num("Main", "LogFileCnt", K::Int, SETUP(LogFileCnt), 1),
      {"Main", "OldLogDate", K::Date, MEMBER(OldLogDate)},
      Num("Main", "FlagPacketLogView", K::Flag, SETUP(FlagPacketLogView), 0),
      Num("Main", "ImageComp", K::Flag, SETUP(ImageComp), 0),
      Num("Main", "PortOpen", K::Flag, MEMBER(PortOpen), 0),
      Num("Main", "MainFormHide", K::Flag, MEMBER(MainFormHide), 0),
      Num("Main", "LogFolderLimitMB", K::Int, SETUP(LogFolderLimitMB), 512),
      Text("Main", "StopGuardWord", MEMBER(Control.StopGuardWord), kDefaultStopGuardWord),
  };
  // The reference stays valid until the program ends, so callers may hold it.
  return entries;
}

const std::vector<SettingEntry>& TimeSettingEntries() {
  using K = SettingKind;
  // Day and PowerBoot have fixed defaults (0 and 1); every other key of Time keeps the value its
  // field already holds when the file lacks it.
  static const std::vector<SettingEntry> entries = {
      Num("Time", "Day", K::ByteU, SETUP(Day), 0),
      Num("Time", "PowerBoot", K::Flag, SETUP(PowerBoot), 1),
      Current("Option", K::ByteS, SETUP(Option)),
      Current("StartTime.Month", K::Word, SETUP(StartTime.Month)),
      Current("StartTime.Day", K::Word, SETUP(StartTime.Day)),
      Current("StartTime.WeekDay", K::Word, SETUP(StartTime.WeekDay)),
      Current("StartTime.Hour", K::Word, SETUP(StartTime.Hour)),
      Current("StartTime.Minute", K::Word, SETUP(StartTime.Minute)),
      Current("EndTime.Month", K::Word, SETUP(EndTime.Month)),
      Current("EndTime.Day", K::Word, SETUP(EndTime.Day)),
      Current("EndTime.WeekDay", K::Word, SETUP(EndTime.WeekDay)),
      Current("EndTime.Hour", K::Word, SETUP(EndTime.Hour)),
      Current("EndTime.Minute", K::Word, SETUP(EndTime.Minute)),
  };
  return entries;
}

const std::vector<SettingEntry>& BrightSettingEntries() {
  using K = SettingKind;
  // The four btTime keys are Text entries, so their defaults "6", "10", "18" and "22" are stored
  // and written as text, not as numbers.
  static const std::vector<SettingEntry> entries = {
      Num("Bright", "Bright1", K::Int, SETUP(Bright1), 100),
      Num("Bright", "Bright2", K::Int, SETUP(Bright2), 100),
      Num("Bright", "Bright3", K::Int, SETUP(Bright3), 100),
      Num("Bright", "Bright4", K::Int, SETUP(Bright4), 100),
      Num("Bright", "BrightR", K::Int, SETUP(BrightR), 100),
      Num("Bright", "BrightG", K::Int, SETUP(BrightG), 100),
      Text("Bright", "btTime1", SETUP(btTime1), "6"),
      Text("Bright", "btTime2", SETUP(btTime2), "10"),
      Text("Bright", "btTime3", SETUP(btTime3), "18"),
      Text("Bright", "btTime4", SETUP(btTime4), "22"),
      Num("Bright", "BrightnessAuto", K::Flag, SETUP(BrightnessAuto), 0),
      Num("Bright", "CDSMin", K::Int, SETUP(CDSMin), 30),
      Num("Bright", "CDSMax", K::Int, SETUP(CDSMax), 220),
      Num("Bright", "BrightLow", K::Int, SETUP(BrightLow), 12),
      Num("Bright", "BrightHigh", K::Int, SETUP(BrightHigh), 87),
      Num("Bright", "EffectSpeed", K::Int, SETUP(EffectSpeed), 2),
  };
  // Like the other getters, this one returns the same vector on every call.
  return entries;
}

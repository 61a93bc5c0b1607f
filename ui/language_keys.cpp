/*
 * Expands a compact table of sections, each a list of single keys and numbered runs, into the
 * ordered list of every language-file key, and gives the order in which the sections first appear.
 * Both results are built once, on the first call, and kept for the program's life. The language
 * loader reads every key of the list and the writer writes only those marked written. Adding,
 * removing or reordering a table entry therefore changes what is read and written, and in what
 * order. A section may appear more than once in the table, as Effect does; its keys then form
 * separate stretches of the list.
 */
#include "ui/language_keys.h"

#include <algorithm>
#include <initializer_list>

namespace {

// One entry of the key list: a single key (first 0) or the run name+first .. name+last, the
// numbers written with at least `digits` digits (the section Message counts "01", "02" ...).
struct KeyRun {
  // The whole key for a single entry, or the prefix that each run number is appended to.
  const char* name;
  // A first of 0 marks a single key, so a run must start at 1 or higher: {"X", 0, 5} would give
  // only the key "X".
  int first = 0;
  // Last is inclusive; a run whose last lies below its first gives no keys at all.
  int last = 0;
  // Minimum width, padded with zeros: with digits 2, 5 becomes "05" and 12 stays "12". The default
  // of 1 adds no padding, which is how the FileType run yields FileType1 to FileType100.
  int digits = 1;
};

// One section name with its entries in file order. In the table below, the Message section's two
// LogMessage runs, 1 to 74 and 76 to 100, leave out LogMessage75.
struct SectionKeys {
  const char* section;
  std::initializer_list<KeyRun> keys;
};

// clang-format off
const SectionKeys kSections[] = {
  {"MainMenu", {{"MenuOption"}, {"MenuPort"}, {"MenuDDay"}, {"MenuFormSet"},
                {"MenuProgramSeting"}, {"MenuProgramSeting2"}, {"MenuEtcSeting"},
                {"MenuTempSeting"}, {"MenuWeatherSet"}, {"MenuControl"}, {"MenuPowerOnOff"},
                {"MenuQuality"}, {"MenuEnt"}, {"MenuProtocol"}, {"MenuMeasure"},
                {"MenuBoardTime"}, {"MenuShow"}, {"MenuSchedule"}, {"MenuReceiveTime"},
                {"MenuMainProgram"}, {"MenuServerData"}, {"MenuEnv"}, {"MenuServerDataColor"},
                {"MenuDBSetup"}, {"MenuLogFile"}, {"MenuSchShow"}, {"MenuMultiSet"},
                {"MenuSignMulti"}, {"MenuFile"}, {"MenuCopyUSBDrive"}, {"MenuUSBDriveRead"},
                {"MenuEdit"}, {"MenuFormat"}, {"MenuOnline"}, {"MenuZEBLImage"}, {"MenuHelp"},
                {"MenuAbout"}, {"MenuFontSend"}, {"MenuZEBLDownload"}, {"MenuMenuSetup"}}},
  // The key "BtnSpeedButtonSchTransfer " ends in one blank: that is its name in every file.
  {"MainButton", {{"BtnSpeedButtonPreview"}, {"BtnSpeedButtonSchTransfer "},
                  {"BtnSpeedButtonFileTransfer"}, {"BtnText"}, {"BtnQualityText"}, {"BtnGrapic"},
                  {"BtnConverter"}, {"BtnSyncLED"}, {"BtnPowerLEDOn"}, {"BtnPowerLEDOff"},
                  {"BtnSpeedButtonLEDScreen"}, {"BtnZEBLSetup"}, {"BtnPClose"}, {"BtnNew"},
                  {"BtnOpen"}, {"BtnAddOpen"}, {"BtnSave"}, {"BtnSaveAs"}, {"BtnUp"}, {"BtnDown"},
                  {"BtnAdd"}, {"BtnModify"}, {"BtnDelete"}, {"BtnLogDelete"}, {"BtnDupe"},
                  {"BtnQSchedule"}, {"BtnCon"}, {"BtnApply"}, {"BtnCancel"}, {"CBSignBoard"},
                  {"FormMainCaption"}, {"PanelName", 1, 11}, {"StateBarLabel1"},
                  {"StateBarLabel2"}, {"FormMainLabel", 1, 7}}},
  {"FormComport", {{"FormComportCaption"}, {"FormComportButton", 1, 5}, {"FormComportrbSerial"},
                   {"FormComportrbLAN"}, {"FormComportrbServer"}, {"FormComportrbUDP"},
                   {"FormComportLabel", 1, 6}, {"FormComportcbDDNS"}, {"FormComportAddress"},
                   {"FormComportSystem"}, {"FormComportDivLabel", 1, 9}}},
  {"FormControl", {{"FormControlCaption"}, {"FormControlrgBright"},
                   {"FormControlrgbLanbel", 1, 6}, {"FormControlrgCDSR"},
                   {"FormControlrgCDSRLanbel1"}, {"FormControlrgCDSRLanbel2"},
                   {"FormControlrgBrightR"}, {"FormControlrgBrightRLanbel1"},
                   {"FormControlrgBrightRLanbel2"}, {"FormControlrgBrightness"},
                   {"FormControlrbAuto"}, {"FormControlrbMenual"},
                   {"FormControlrgBrightnessLanbel1"}, {"FormControlrgBrightnessLanbel2"},
                   {"FormControlESpeed"}, {"FormControlReverse"}, {"FormControllaRrate"},
                   {"FormControllaGrate"}}},
  {"FormDDaySeting", {{"FormDDaySetingCaption"}, {"FormDDaySetingLabel", 1, 3}}},
  {"FormEntSet", {{"FormEntSetCaption"}, {"FormEntSetLabel", 1, 41}, {"FormEntSetcbEnt"},
                  {"FormEntSetcbEnt2"}, {"FormEntSetcbEnt3"}, {"FormEntSetcbBlockAdd"},
                  {"FormEntSetFormSend"}, {"FormEntSetDataSend"}, {"FormEntEffect", 1, 24}}},
  {"FormProtocol", {{"FormProtocolCaption"}, {"FormProtocolLabel", 1, 24},
                    {"FormProtocolColor", 1, 8}}},
  {"FormServerDataTime", {{"FormServerDataTimeCaption"}, {"FormServerDataTimeLabel", 1, 4},
                          {"FormServerDataTimergAutoCaption"}, {"FormServerDataTimergAutoItem1"},
                          {"FormServerDataTimergAutoItem2"}, {"FormServerDataTimergKindCaption"},
                          {"FormServerDataTimergKindItem", 1, 3}, {"FormServerDataTimeBtnSend"},
                          {"FormServerDataGridPathCation"}}},
  {"FormLog", {{"FormLogCaption"}, {"FormLogcbAutoSave"}, {"FormLogLabel1"}, {"FormLogLabel2"},
               {"FormLogBtnLogSave"}, {"FormLogBtnLogOpen"}}},
  {"FormMessageInfo", {{"FormMessageInfoCaption"}, {"FormMessageInfocbInfo"},
                       {"FormMessageLabel", 1, 20}}},
  {"FormOnOffTime", {{"FormOnOffTimeCaption"}, {"FormOnOffTimeLabel", 1, 4},
                     {"FormOnOffTimecbPowerTime"}, {"FormOnOffTimegbDate"},
                     {"FormOnOffTimecbDateItem", 1, 7}, {"FormScheduleTimeCaption"}}},
  {"FormSignSeting", {{"FormSignSetingCaption"}, {"FormSignSetingCaption2"},
                      {"FormSignSetinggbSignSize"}, {"FormSignSetinggbButton"},
                      {"FormSignSetingcbProgram"}}},
  {"FormEtcSeting", {{"FormEtcSetingCaption"}, {"FormEtcSetingInforCaption"},
                     {"FormEtcSetingProgramType"}, {"FormEtcSetingZEBLMemory"},
                     {"FormEtcSetingScreen"}, {"FormEtcSetingColor"},
                     {"FormEtcSetingItem", 1, 6}, {"FormSignSetingrgLanguage"},
                     {"FormSignSetinggbDispType"}, {"FormSignSetinggbSignAddr"},
                     {"FormSignSetingLabel", 1, 7}, {"FormSignSetingItem", 1, 3}}},
  {"FormSignInput", {{"FormSignInputCaption"}, {"FormSignInputLabel", 1, 4},
                     {"FormSignInputBtnFirst"}, {"FormSignInputBtnRev"}, {"FormSignInputBtnNext"},
                     {"FormSignInputBtnLast"}}},
  {"FormText", {{"FormTextCaption"}, {"FormAdvTextCaption"}, {"FormTextMenuFile"},
                {"FormTextMenuEdit"}, {"FormTextMenuNew"}, {"FormTextMenuOpen"},
                {"FormTextMenuSave"}, {"FormTextMenuSaveAs"}, {"FormTextMenuExit"},
                {"FormTextMenuUndo"}, {"FormTextMenuCut"}, {"FormTextMenuCopy"},
                {"FormTextMenuPaste"}, {"FormTextFormItem", 1, 6}, {"FormTextLabel", 1, 24},
                {"FormTextBtnSBPreview"}, {"FormTextBtnSBPainter"}}},
  {"FormTransfer", {{"FormTransferCaption", 1, 3}, {"FormTransferLabel1"},
                    {"FormTransferLabel2"}}},
  {"FormTransferOption", {{"FormTransferOptionCaption"}, {"FormTransferOptionLabel1"},
                          {"FormTransferOptionLabel2"}, {"FormTransferOptionrbSelectAll"},
                          {"FormTransferOptionrbUnselectAll"}}},
  {"FormUserSet", {{"FormUserSetCaption"}, {"FormUserSetbtnCheck"}, {"FormUserSetbtnGroupName"},
                   {"FormUserSetbtnConnect"}, {"FormUserSetbtnOpen"}, {"FormUserSetbtnSave"},
                   {"FormUserSetbtnSaveAs"}, {"FormUserSetbtnAdd"}, {"FormUserSetbtnModify"},
                   {"FormUserSetbtnDelete"}, {"FormUserSetbtnDupe"}, {"FormUserSetbtnLog"},
                   {"FormUserSetbtnZEBSSet"}, {"FormUserSetGrid", 1, 13}}},
  {"FormAbout", {{"FormAboutCaption"}, {"FormAboutBVerCheck"}, {"FormAboutLabel", 1, 5},
                 {"FormAbouttsProductCaption"}, {"FormAbouttsFolderCaption"},
                 {"FormAbouttsFolderLabel", 1, 10}}},
  {"FormTimeSet", {{"FormTimeSetCaption"}, {"FormTimeSetTitle", 1, 3}, {"FormTimeSetcbLine", 1, 4},
                   {"FormTimeSetLabel", 1, 17}, {"FormTimeSetColor", 1, 8}}},
  {"ZEBLImage", {{"FormZBELImageCaption"}, {"FormZBELImageLabel", 1, 4},
                 {"FormZBELImageItem", 1, 4}}},
  {"FormGroupName", {{"FormGroupNameCaption"}, {"FormGroupNameLabel1"}, {"FormGroupNameLabel2"},
                     {"FormGroupNameButton1"}, {"FormGroupNameButton2"}}},
  {"FormFont", {{"FormFontCaption"}, {"FormFontLabel", 1, 6}, {"FormFontItem", 1, 7}}},
  {"FormZEBLSetup", {{"FormZEBLSetupCaption"}, {"FormZEBLSetupButton", 1, 4},
                     {"FormZEBLSetupLabel", 1, 4}}},
  {"FormTempSetup", {{"FormTempSetupCaption"}, {"FormTempSetupButton", 1, 5},
                     {"FormTempSetupLabel", 1, 4}}},
  {"FormZEBLType", {{"FormZEBLTypeCaption"}, {"FormZEBLTypeButton", 1, 3},
                    {"FormZEBLTypeLabel", 1, 4}}},
  {"FormMenuSetup", {{"FormMenuSetupCaption"}, {"FormMenuSetupLabel", 1, 18}}},
  {"Effect", {{"FormEffectCaption"}}},
  {"Message", {{"MessageCaption"}, {"MessageButton", 1, 20, 2}, {"Message", 1, 98, 2},
               {"LogMessage", 1, 74, 2}, {"LogMessage", 76, 100, 2}}},
  {"MainGrid", {{"FormMainGrid", 1, 21}}},
  {"FileType", {{"FileType", 1, 100}}},
  {"Effect", {{"NoEffect"}, {"EffectType", 1, 20}, {"DirType", 1, 50}}},
  {"Hint", {{"TextBNewHint"}, {"TextBOpenHint"}, {"TextBSaveHint"}, {"TextBSaveAsHint"},
            {"TextBUndoHint"}, {"TextBRedoHint"}, {"TextBCutHint"}, {"TextBCopyHint"},
            {"TextBPasteHint"}, {"TextBBoldHint"}, {"TextBItalicHint"}, {"TextBUnderLineHint"},
            {"TextBAlignLeftHint"}, {"TextBAlignCenterHint"}, {"TextBAlignRightHint"},
            {"TextFontNameHint"}, {"TextFontSizeHint"}, {"TextFontColorHint"},
            {"TextFontBGHint"}, {"TextPositionHint"}, {"TextBPreviewHint"}, {"TextBApplyHint"},
            {"TextBExitHint"}, {"TextSymbolHint"}, {"TextFormKindHint"}, {"TextFormCountHint"},
            {"TextFormSizeHint"}, {"TextBImageHint"}, {"TextPreviewHint"}}},
};
// clang-format on

std::vector<LanguageKey> BuildKeyList() {
  // Keys are appended section by section and entry by entry, so the list keeps the table's order.
  // A key repeated across entries would appear twice.
  std::vector<LanguageKey> list;
  for (const SectionKeys& s : kSections) {
    const QString section = QString::fromLatin1(s.section);
    for (const KeyRun& run : s.keys) {
      const QString name = QString::fromLatin1(run.name);
      if (run.first == 0) {
        // Only these two single keys are marked unwritten. The loader still reads them, falling
        // back to their built-in texts, but the writer leaves them out of any file it writes.
        // Every run key is written.
        const bool written = name != "FormComportrbServer" && name != "FormComportrbUDP";
        list.push_back({section, name, written});
      } else {
        // For example, {"FormFontLabel", 1, 6} gives FormFontLabel1 to FormFontLabel6, and
        // {"MessageButton", 1, 20, 2} gives MessageButton01 to MessageButton20.
        for (int n = run.first; n <= run.last; ++n) {
          list.push_back(
              {section, name + QStringLiteral("%1").arg(n, run.digits, 10, QChar('0')), true});
        }
      }
    }
  }
  return list;
}

}  // namespace

const std::vector<LanguageKey>& LanguageKeyList() {
  // The list is a function-local static, which C++ initialises exactly once even when threads call
  // at the same time; the returned reference stays valid for the program's life.
  static const std::vector<LanguageKey> list = BuildKeyList();
  return list;
}

const std::vector<QString>& LanguageSectionOrder() {
  // The distinct sections in the order they first appear. The second Effect entry adds nothing, so
  // Effect keeps the place of its first appearance, just before Message.
  static const std::vector<QString> order = [] {
    std::vector<QString> sections;
    for (const SectionKeys& s : kSections) {
      const QString section = QString::fromLatin1(s.section);
      // A linear search over the few dozen sections is enough, since it runs only once.
      if (std::find(sections.begin(), sections.end(), section) == sections.end()) {
        sections.push_back(section);
      }
    }
    return sections;
  }();
  return order;
}

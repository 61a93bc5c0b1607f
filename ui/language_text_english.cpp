// The built-in English interface texts: those this program shows, and the names of item
// kinds, effects and directions.  Keys that are not listed have an empty built-in text.
#include "ui/language_builtin.h"

// Each entry holds a section, a key and the built-in text for it. The vector is a function-local
// static, so it is built on the first call only, and C++ makes that first initialization
// thread-safe. The returned reference stays valid until the program ends. Effect keys are numbered
// from 1: there are thirteen EffectType keys, as many as the 13 EffectTypeNames slots, and DirType
// keys 1 to 34 plus DirType46.
const std::vector<BuiltInText>& EnglishBuiltInTexts() {
  // clang-format off
  static const std::vector<BuiltInText> texts = {
      {"MainMenu", "MenuOption", "Setup"},
      {"MainMenu", "MenuLogFile", "Communication Log"},
      {"MainButton", "BtnPClose", "Exit"},
      {"MainButton", "BtnCon", "Confirm"},
      {"MainButton", "PanelName5", "Display Screen Positioning"},
      {"FormComport", "FormComportButton1", "Close Port"},
      {"FormComport", "FormComportButton2", "Open Port"},
      {"FormComport", "FormComportButton3", "Connect ZEBL"},
      {"FormComport", "FormComportButton4", "Disconnected"},
      {"FormComport", "FormComportButton5", "Connected"},
      {"FormComport", "FormComportrbSerial", "Serial Comm."},
      {"FormComport", "FormComportrbLAN", "Client TCP/IP Comm."},
      {"FormComport", "FormComportrbServer", "Server TCP/IP Comm."},
      {"FormComport", "FormComportrbUDP", "UDP/IP Comm."},
      {"FormComport", "FormComportLabel1", "Comm.Port :"},
      {"FormComport", "FormComportLabel2", "BuadRate   :"},
      {"FormComport", "FormComportLabel3", "DTR Control :"},
      {"FormComport", "FormComportLabel4", "RTS Control :"},
      {"FormComport", "FormComportLabel5", "ZEBL Local IP :"},
      {"FormComport", "FormComportLabel6", "ZEBL Local Port :"},
      {"FormComport", "FormComportcbDDNS", "Dynamic DNS"},
      {"FormComport", "FormComportSystem", "Device Manager"},
      {"FormServerDataTime", "FormServerDataTimeLabel4", "Sec"},
      {"FormServerDataTime", "FormServerDataTimergKindItem3", "Measurement"},
      {"FormServerDataTime", "FormServerDataTimeBtnSend", "Send"},
      {"FormLog", "FormLogCaption", "Communication Log"},
      {"FormLog", "FormLogcbAutoSave", "Save Auto"},
      {"FormLog", "FormLogLabel1", "Save Date :"},
      {"FormLog", "FormLogLabel2", "Day..."},
      {"FormLog", "FormLogBtnLogSave", "Save Log"},
      {"FormLog", "FormLogBtnLogOpen", "Open Log"},
      {"FormOnOffTime", "FormOnOffTimeLabel2", "Time"},
      {"FormEtcSeting", "FormEtcSetingProgramType", "Bit Per Pixel(BPP) :"},
      {"FormEtcSeting", "FormSignSetingLabel1", "Width :"},
      {"FormEtcSeting", "FormSignSetingLabel2", "Height :"},
      {"FormEtcSeting", "FormSignSetingLabel3", "Language"},
      {"FormTimeSet", "FormTimeSetLabel1", "Horizon Pos."},
      {"FormTimeSet", "FormTimeSetLabel2", "Vertical Pos."},
      {"FormTimeSet", "FormTimeSetColor1", "Black"},
      {"FormTimeSet", "FormTimeSetColor2", "Red"},
      {"FormTimeSet", "FormTimeSetColor3", "Green"},
      {"FormTimeSet", "FormTimeSetColor4", "Yellow"},
      {"FormTimeSet", "FormTimeSetColor5", "Blue"},
      {"FormTimeSet", "FormTimeSetColor6", "Pink"},
      {"FormTimeSet", "FormTimeSetColor7", "BlueGreen"},
      {"FormTimeSet", "FormTimeSetColor8", "White"},
      {"Message", "MessageCaption", "Message Window"},
      {"Message", "MessageButton03", "Cancel"},
      {"Message", "MessageButton04", "Confirm"},
      {"Message", "MessageButton17", "Set"},
      {"Message", "MessageButton18", "Clear"},
      {"Message", "Message06", "No file found."},
      {"Message", "Message10", "Clear Display"},
      {"Message", "Message22", "Time synchronization"},
      {"Message", "Message23", "Normal Message"},
      {"Message", "Message24", "Urgent Message"},
      {"Message", "Message25", "Information Message"},
      {"Message", "Message28", "Send Information Data"},
      {"Message", "Message31", "Can't read file."},
      {"Message", "Message44", "Transmission failure"},
      {"Message", "Message76", "Fastest"},
      {"Message", "Message77", "Slowest"},
      {"Message", "Message86", "Unicode is applicable only at the ZEBL equipped with SD memory."},
      {"Message", "Message87", "Image files only for FullColor LED sign are included,"},
      {"Message", "Message88", "Image files only for 3Color LED sign are included,"},
      {"Message", "Message89", "Please remove them from the Playlist."},
      {"Message", "Message90", "Connecting Network. Please wait ..."},
      {"Message", "LogMessage01", "Exit Program"},
      {"Message", "LogMessage02", "Start Program"},
      {"Message", "LogMessage07", "Power On [OK]"},
      {"Message", "LogMessage09", "Power Off [OK]"},
      {"Message", "LogMessage26", "Setting  ZEBL Screen Size"},
      {"Message", "LogMessage29", "Read CDS Value [OK]"},
      {"Message", "LogMessage41", "Setting D-Day [OK]"},
      {"Message", "LogMessage44", "OPEN"},
      {"Message", "LogMessage45", "["},
      {"Message", "LogMessage46", "START ZEBL"},
      {"Message", "LogMessage47", "STOP ZEBL"},
      {"Message", "LogMessage54", "ZEBL Connecting..."},
      {"Message", "LogMessage57", "Reserve Playlist"},
      {"Message", "LogMessage58", "Image File"},
      {"Message", "LogMessage59", "Reserve BG Playlist"},
      {"Message", "LogMessage60", "Video File"},
      {"Message", "LogMessage63", "Font Image"},
      {"Message", "LogMessage74", "Setup Block"},
      {"Message", "LogMessage76", "Font Information"},
      {"Effect", "EffectType1", "Stop"},
      {"Effect", "EffectType2", "Random"},
      {"Effect", "EffectType3", "Shift"},
      {"Effect", "EffectType4", "Wipe"},
      {"Effect", "EffectType5", "Blind"},
      {"Effect", "EffectType6", "Curtain"},
      {"Effect", "EffectType7", "ZoomOut"},
      {"Effect", "EffectType8", "ZoomIn"},
      {"Effect", "EffectType9", "Rotate"},
      {"Effect", "EffectType10", "Blink B.G."},
      {"Effect", "EffectType11", "Blink Text"},
      {"Effect", "EffectType12", "3D Effect"},
      {"Effect", "EffectType13", "Test"},
      {"Effect", "DirType1", "NoDir"},
      {"Effect", "DirType2", "BrightOn"},
      {"Effect", "DirType3", "BirghtOff"},
      {"Effect", "DirType4", "HoriMirror"},
      {"Effect", "DirType5", "VertMirror"},
      {"Effect", "DirType6", "Left"},
      {"Effect", "DirType7", "Right"},
      {"Effect", "DirType8", "Up"},
      {"Effect", "DirType9", "Down"},
      {"Effect", "DirType10", "Left Up"},
      {"Effect", "DirType11", "Up&Down"},
      {"Effect", "DirType12", "Left to Add"},
      {"Effect", "DirType13", "Left Down"},
      {"Effect", "DirType14", "Right Up"},
      {"Effect", "DirType15", "Right Down"},
      {"Effect", "DirType16", "Center"},
      {"Effect", "DirType17", "Hori.Side"},
      {"Effect", "DirType18", "Hori.Center"},
      {"Effect", "DirType19", "Vert.Side"},
      {"Effect", "DirType20", "Vert.Center"},
      {"Effect", "DirType21", "Hori.Side&Center"},
      {"Effect", "DirType22", "Vert.Side&Center"},
      {"Effect", "DirType23", "Counter"},
      {"Effect", "DirType24", "Clockwize"},
      {"Effect", "DirType25", "Counter2"},
      {"Effect", "DirType26", "Clockwize2"},
      {"Effect", "DirType27", "Red"},
      {"Effect", "DirType28", "Green"},
      {"Effect", "DirType29", "Blue"},
      {"Effect", "DirType30", "White"},
      {"Effect", "DirType31", "All"},
      {"Effect", "DirType32", "Sequential"},
      {"Effect", "DirType33", "Random"},
      {"Effect", "DirType34", "None"},
      {"Effect", "DirType46", "Yellow"},
  };
  // clang-format on
  return texts;
}

// Returns the English name of each of the 100 item kinds, with the index equal to the kind number.
// Every slot from 0 to 99 is filled below, first with five fixed names and then with numbered
// runs, so no kind is left with an empty name. The Korean table uses the same ranges.
const std::array<QString, 100>& EnglishFileTypeNames() {
  // An immediately invoked lambda fills a local array and returns it. This lets the static stay
  // const while its contents come from code, and the lambda runs only once, on the first call.
  static const std::array<QString, 100> names = [] {
    std::array<QString, 100> n;
    // Fills the slots from `from` to `to`, both included, with the stem followed by a counter that
    // starts at 1 in the first slot. Both bounds must lie in 0 to 99, because std::array's
    // operator[] does not check the index.
    auto run = [&n](int from, int to, const char* stem) {
      for (int v = from; v <= to; ++v) {
        // arg with field width 2, base 10 and fill '0' pads the counter to two digits. In run(5,
        // 19, "Spare"), v = 7 gives 7 - 5 + 1 = 3, so the name is "Spare03". The width is a
        // minimum, so a run longer than 99 slots would print three digits.
        n[v] = QString::fromUtf8(stem) + QStringLiteral("%1").arg(v - from + 1, 2, 10, QChar('0'));
      }
    };
    // Kinds 0 to 4 have their own names rather than numbered ones.
    n[0] = QStringLiteral("Image");
    n[1] = QStringLiteral("MiddleText");
    n[2] = QStringLiteral("SmallText");
    n[3] = QStringLiteral("Graphic Image");
    n[4] = QStringLiteral("Video");
    // These are fifteen slots, from Spare01 for kind 5 up to Spare15 for kind 19.
    run(5, 19, "Spare");
    // The stem's dot stays in the name, so kind 20 is Info.01 and kind 24 is Info.05.
    run(20, 24, "Info.");
    // These are twenty-five slots: kind 25 is Measure01 and kind 49 is Measure25.
    run(25, 49, "Measure");
    // Kind 50 gets the bare stem with no counter, so its name differs from kind 51's.
    n[50] = QStringLiteral("Message");
    // The counter restarts at 1 here, so it trails the kind by 50: kind 51 is Message01 and kind
    // 99 is Message49.
    run(51, 99, "Message");
    return n;
  }();
  // The reference points at the static and stays valid for the rest of the program.
  return names;
}

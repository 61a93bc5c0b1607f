#pragma once
// The settings record: every setting of the settings file, named by its key, plus the page
// data of the page sections and a few values the host sets that are never saved.
#include <QString>
#include <array>
#include <cstdint>

#include "platform/cp949.h"

struct _STTimeOfYear {
  uint16_t Month;
  uint16_t Day;
  uint16_t WeekDay;
  uint16_t Hour;
  uint16_t Minute;
};

struct _STSetup {
  // Section Main: links.
  AnsiString PortUse1;
  int8_t BaudRate1 = 0;  // baud index, see BaudRateOfIndex
  AnsiString PortUse2;
  int8_t BaudRate2 = 0;
  int32_t ZeblAddress = 0;
  int8_t Direct = 0;
  int8_t DTR1 = 0;
  int8_t RTS1 = 0;
  int8_t DTR2 = 0;
  int8_t RTS2 = 0;
  // Screen.
  int32_t ModuleWidth = 0;   // columns of 16 x 16 modules
  int32_t ModuleHeight = 0;  // rows of modules
  int32_t DivisionHeight = 0;
  int32_t DisplayType = 0;
  int32_t ProgramType = 0;  // colour mode of the screen
  AnsiString LastSchName;   // full path of the current schedule file
  AnsiString IPAddress;
  int32_t IPPort = 0;
  int32_t ServerPort = 0;
  int32_t FTPPort = 0;
  AnsiString UDPIPAddress;
  int32_t Main_SRC_PORT = 0;
  int32_t Main_DSP_PORT = 0;
  uint8_t DDNS = 0;
  uint8_t ComKind = 0;  // 0 serial, 1 TCP client, 2 TCP server, 3 UDP
  uint8_t UseFTP = 0;
  // Section Time.
  uint8_t PowerBoot = 0;
  int8_t Option = 0;
  _STTimeOfYear StartTime{};
  _STTimeOfYear EndTime{};
  uint8_t Day = 0;  // bit 0 Monday .. bit 6 Sunday: display off all day
  // Section Main: board relay and logging.
  uint8_t FlagReplyPacket = 0;
  int32_t CommDelayTime = 0;    // ms
  int32_t CommWaitingTime = 0;  // ms
  int32_t SvrCommOpenDly = 0;
  AnsiString Lang;
  uint8_t FlagPacketLogView = 0;
  int32_t ZEBLType2 = 0;
  AnsiString VerInfo1;
  AnsiString VerInfo2;
  AnsiString ShowTitleLeft;
  AnsiString ShowTitleRight;
  int32_t PreviewXPos = 0;  // pixels
  int32_t PreviewYPos = 0;
  uint8_t ImageComp = 0;
  // Section Bright.
  int32_t Bright1 = 0;  // percent
  int32_t Bright2 = 0;
  int32_t Bright3 = 0;
  int32_t Bright4 = 0;
  int32_t BrightR = 0;
  int32_t BrightG = 0;
  AnsiString btTime1;  // first hour of each period, decimal text
  AnsiString btTime2;
  AnsiString btTime3;
  AnsiString btTime4;
  uint8_t BrightnessAuto = 0;
  int32_t CDSMin = 0;
  int32_t CDSMax = 0;
  int32_t BrightLow = 0;
  int32_t BrightHigh = 0;
  int32_t EffectSpeed = 0;
  // Section Main: files and fonts.
  AnsiString BlockImageFileName;
  AnsiString BlockAniFileName;
  AnsiString InforImageFileName;
  AnsiString FontFileName11, FontFileName12, FontFileName13;
  AnsiString FontFileName21, FontFileName22, FontFileName23;
  AnsiString FontFileName31, FontFileName32, FontFileName33;
  AnsiString FontFileName41, FontFileName42, FontFileName43;
  AnsiString FontName11, FontName12, FontName13;
  AnsiString FontName21, FontName22, FontName23;
  AnsiString FontName31, FontName32, FontName33;
  AnsiString FontName41, FontName42, FontName43;
  uint8_t FontCheck1 = 0;
  uint8_t FontCheck2 = 0;
  uint8_t FontCheck3 = 0;
  int32_t SvrMsgMaxCnt = 0;
  uint8_t LogAutoSave = 0;
  int32_t LogLife = 0;
  // Size of all log files together, in MiB, past which the oldest go first; 0 or less: none.
  int32_t LogFolderLimitMB = 0;
  int32_t LogFileCnt = 0;

  // Set by the host, never saved.
  int32_t DDayYear = 0;
  int32_t DDayMonth = 0;
  int32_t DDayDay = 0;
  int32_t AckWindow = 0;        // blocks per window token; 0 = generic replies
  int32_t MiddleTextWidth = 0;  // modules of a MiddleText page; 0 = never set
  int32_t MiddleTextHeight = 0;

  // Names of the item kinds 0 to 99 as the language file holds them (keys FileType1 to
  // FileType100), code page 949.
  std::array<AnsiString, 100> FileTypeText;

  // --- page sections (TimeSet, MsgInfo, EntInfo, ProtocolInfo) ---
  // The three clock screens.  Lines [4] and fields [6]; positions in units of 4 pixels.
  struct _STTimeSet {
    int32_t TimeType = 0;
    int32_t SelectType[3] = {};
    AnsiString AnalogFileName;  // hands of every screen's analog clock
    int32_t Analog1 = 0, AnalogXPos1 = 0, AnalogYPos1 = 0;
    uint8_t Line1[4] = {};
    int32_t Font1[4] = {}, XPos1[4] = {}, YPos1[4] = {};
    int32_t Code1[4][6] = {}, Color1[4][6] = {}, Count1[4][6] = {};
    int32_t Analog2 = 0, AnalogXPos2 = 0, AnalogYPos2 = 0;
    AnsiString BGImageFileName2;
    uint8_t Line2[4] = {};
    int32_t Font2[4] = {}, XPos2[4] = {}, YPos2[4] = {};
    int32_t Code2[4][6] = {}, Color2[4][6] = {}, Count2[4][6] = {};
    int32_t Analog3 = 0, AnalogXPos3 = 0, AnalogYPos3 = 0;
    AnsiString BGImageFileName3;
    uint8_t Line3[4] = {};
    int32_t Font3[4] = {}, XPos3[4] = {}, YPos3[4] = {};
    int32_t Code3[4][6] = {}, Color3[4][6] = {}, Count3[4][6] = {};
  } TimeSet;
  // Eight measurement records [8] of four lines [4].
  struct _STMsgInfo {
    uint8_t MICheck[8] = {};
    int32_t MIFont[8][4] = {}, MIXPos[8][4] = {}, MIYPos[8][4] = {}, MIColor[8][4] = {};
    AnsiString MIData[8][4];
  } MsgInfo;
  // Display settings of the environment and message pages; only read from the file.
  struct _STEntInfo {
    int32_t TabKind = 0, YScreen = 0, DisEffect = 0, BGImage = 0;
    AnsiString DisplayCnt;
    int32_t FontSize1 = 0, FontSize2 = 0, FontSize3 = 0;
    int32_t DispKind = 0, Vriable = 0;
    int32_t LModuleCnt = 0;  // modules taken off the environment page's width
    int32_t LImageData = 0, RImageData = 0, CodeIndex = 0, FrameLREffect = 0, FrameMEffect = 0;
    AnsiString FrameSpeed, FrameDelay;
    int32_t YStartNum = 0;
    AnsiString EntData;
    AnsiString EntColor;  // first character: colour index of the environment page's text
    AnsiString EntUserFont;
    uint8_t Block = 0;
    int32_t YScreen2 = 0, BGImage2 = 0, FlahSave2 = 0;
    int32_t FontSize21 = 0, FontSize22 = 0, FontSize23 = 0;
    int32_t DispKind2 = 0, Vriable2 = 0;
    int32_t LModuleCnt2 = 0;  // modules taken off a message page's width
    int32_t UserFontPos2 = 0, UserFontColor2 = 0, CodeIndex2 = 0, FrameDEffect2 = 0,
            FrameMEffect2 = 0;
    AnsiString FrameSpeed2, FrameDelay2;
    int32_t YStartNum2 = 0;
    AnsiString EntData2;
    AnsiString EntColor2;  // first character: text colour index of message pages
    uint8_t Block2 = 0;
    uint8_t SaveControl = 0;
    int32_t emgLeftModule = 0, emgRightModule = 0;
  } EntInfo;
  // The environment page's three blocks [3] (names ending in 1) and the message page table
  // of 50 rows [50] of three blocks (the file keeps rows 0 to 9).  Rectangles in units of 4
  // pixels; effects and directions held by their names in the language in use.
  static constexpr int kMessagePageRows = 50;
  struct _STProtocolInfo {
    int32_t TabKind = 0;
    int32_t BlockNo = 0;
    int32_t DispControl1[3] = {}, DispType1[3] = {}, CodeKind1[3] = {}, FontSize1[3] = {};
    AnsiString EntEffect1[3], EntDirect1[3], LasEffect1[3], LasDirect1[3];
    AnsiString Speed1[3], Delay1[3];
    int32_t StartXPos1[3] = {}, StartYPos1[3] = {}, EndXPos1[3] = {}, EndYPos1[3] = {};
    int32_t BGImage1[3] = {}, ColorType1[3] = {};
    AnsiString Color1[3], BGColor1[3];
    QString Data1[3];
    int32_t BlockNo2 = 0;
    int32_t PageNo2 = 0;
    int32_t DispControl[kMessagePageRows][3] = {}, DispType[kMessagePageRows][3] = {},
            CodeKind[kMessagePageRows][3] = {}, FontSize[kMessagePageRows][3] = {};
    AnsiString EntEffect[kMessagePageRows][3], EntDirect[kMessagePageRows][3],
        LasEffect[kMessagePageRows][3], LasDirect[kMessagePageRows][3];
    AnsiString Speed[kMessagePageRows][3], Delay[kMessagePageRows][3];
    int32_t StartXPos[kMessagePageRows][3] = {}, StartYPos[kMessagePageRows][3] = {},
            EndXPos[kMessagePageRows][3] = {}, EndYPos[kMessagePageRows][3] = {};
    int32_t BGImage[kMessagePageRows][3] = {}, ColorType[kMessagePageRows][3] = {};
    AnsiString Color[kMessagePageRows][3], BGColor[kMessagePageRows][3];
    QString Data[kMessagePageRows][3];
  } ProtocolInfo;
  // --- end of page sections ---
};

#pragma once
// The settings record: every setting of the settings file, named by its key, plus the page
// data of the page sections and a few values the host sets that are never saved.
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
  // --- end of page sections ---
};

#pragma once
// The command codes the display accepts from its host, how each is read, whether the
// receiver sends the generic reply before its handler, and the handler itself.
#include <cstdint>

class TFormMain;

enum HostCommand : uint8_t {
  CmdAckOnly31 = 0x31,
  CmdStopPlayback = 0x3F,
  CmdScreenSize = 0x40,
  CmdPower = 0x41,
  CmdFillScreen = 0x42,
  CmdDDay = 0x43,
  CmdBrightness = 0x44,
  CmdStartDisplay = 0x45,
  CmdOnOffTime = 0x46,
  CmdAckOnly47 = 0x47,
  CmdAckOnly48 = 0x48,
  CmdBoardParameters = 0x49,
  CmdScreenLayout = 0x4A,
  CmdClearMessage = 0x4B,
  CmdMessageCount = 0x4C,
  CmdFontInfo = 0x4D,
  CmdBoardSwitch = 0x4E,
  CmdSelectBlock = 0x4F,
  CmdPlaylistBlock = 0x51,
  CmdImageBlock = 0x52,
  CmdAckOnly53 = 0x53,
  CmdAckOnly54 = 0x54,
  CmdAckOnly55 = 0x55,
  CmdAckOnly56 = 0x56,
  CmdVideoBlock = 0x57,
  CmdAckOnly58 = 0x58,
  CmdAckOnly59 = 0x59,
  CmdAckOnly5A = 0x5A,
  CmdFileList = 0x61,
  CmdFileListNoAck = 0x62,
  CmdFileRead = 0x63,
  CmdFileDelete = 0x64,
  CmdAckOnly65 = 0x65,
  CmdReadClock = 0x66,
  CmdSystemInfo = 0x67,
  CmdReadCds = 0x69,
  CmdLinkTest = 0x6A,
  CmdSystemInfoNoAck = 0x6B,
  CmdVersionInfo = 0x6F,
  CmdWindowsFonts81 = 0x81,
  CmdAckOnly83 = 0x83,
  CmdVersionNotice = 0x84,
  CmdAckOnly85 = 0x85,
  CmdFontImageBlock86 = 0x86,
  CmdAckOnly88 = 0x88,
  CmdWindowsFonts89 = 0x89,
  CmdNextBlockIndex = 0x8E,
  CmdScreenControl = 0x8F,
  CmdPlaylistBlock91 = 0x91,
  CmdImageBlock92 = 0x92,
  CmdVideoBlock93 = 0x93,
  CmdEnvData = 0x94,
  CmdMessageData = 0x95,
  CmdTimeSet = 0x96,
  CmdMsgInfo = 0x97,
  CmdFontImageBlock98 = 0x98,
  CmdBgPlaylistBlock99 = 0x99,
  CmdImageBlock9A = 0x9A,
  CmdVideoBlock9B = 0x9B,
  CmdAckOnly9C = 0x9C,
  CmdFirmwareBlock = 0x9F,
  CmdAckOnlyA0 = 0xA0,
  CmdBgPlaylistBlockA1 = 0xA1,
  CmdImageBlockA2 = 0xA2,
  CmdVideoBlockA3 = 0xA3,
  CmdAckOnlyA4 = 0xA4,
  CmdAckOnlyA5 = 0xA5,
  CmdAckOnlyA6 = 0xA6,
};

// How a request is read: by its stated length, unless the request sets FrameStuffed; the
// Stuffed codes are always read up to their DLE ETX.
enum class HostReading : uint8_t { Length, Stuffed };

// The generic reply (data 0x03) that the receiver sends before the handler runs:
// Yes always, No never (the handler answers for itself), Window only while AckWindow <= 0.
// A request with FrameNoReply gets none in any case.
enum class GenericReply : uint8_t { Yes, No, Window };

using HostCommandHandler = void (TFormMain::*)();

struct HostCommandInfo {
  uint8_t code;
  const char* name;
  HostReading reading;
  GenericReply reply;
  HostCommandHandler handler;  // nullptr: the generic reply is all the command gets
};

constexpr int kHostCommandCount = 68;

// The row of `code`; nullptr for a code the display refuses.
const HostCommandInfo* FindHostCommand(uint8_t code);
// All rows, in code order.
const HostCommandInfo* HostCommandTable();
// Whether a frame of this command is read stuffed (by the command alone or by its flags).
bool ReadsStuffed(uint8_t command, uint8_t frameFlags);

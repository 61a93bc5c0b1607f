#include "hostlink/host_commands.h"

#include <array>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"

namespace {

using R = HostReading;
using G = GenericReply;

// One row per accepted code.  A handler slot holds &TFormMain::<method> once that command
// is built; until then it is nullptr and the command gets its generic reply only.  The
// comment says which family the open handler belongs to; "ack only" rows never get one.
// clang-format off
const HostCommandInfo kTable[kHostCommandCount] = {
  {0x31, "CmdAckOnly31",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x3F, "CmdStopPlayback",      R::Length,  G::Yes,    &TFormMain::CmdStopPlaybackHandler},  // display control
  {0x40, "CmdScreenSize",        R::Length,  G::No,     &TFormMain::CmdScreenSizeHandler},  // screen geometry
  {0x41, "CmdPower",             R::Stuffed, G::Yes,    &TFormMain::CmdPowerHandler},  // display control
  {0x42, "CmdFillScreen",        R::Length,  G::Yes,    &TFormMain::CmdFillScreenHandler},  // display control
  {0x43, "CmdDDay",              R::Length,  G::Yes,    &TFormMain::CmdDDayHandler},  // display control
  {0x44, "CmdBrightness",        R::Length,  G::Yes,    &TFormMain::CmdBrightnessHandler},  // screen geometry
  {0x45, "CmdStartDisplay",      R::Length,  G::Yes,    &TFormMain::CmdStartDisplayHandler},  // display control
  {0x46, "CmdOnOffTime",         R::Length,  G::Yes,    &TFormMain::CmdOnOffTimeHandler},  // display control
  {0x47, "CmdAckOnly47",         R::Stuffed, G::Yes,    nullptr},  // ack only (stuffed reply)
  {0x48, "CmdAckOnly48",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x49, "CmdBoardParameters",   R::Length,  G::Yes,    &TFormMain::CmdBoardParametersHandler},  // display control
  {0x4A, "CmdScreenLayout",      R::Length,  G::Yes,    &TFormMain::CmdScreenLayoutHandler},  // screen geometry
  {0x4B, "CmdClearMessage",      R::Length,  G::Yes,    &TFormMain::CmdClearMessageHandler},  // page commands
  {0x4C, "CmdMessageCount",      R::Length,  G::Yes,    &TFormMain::CmdMessageCountHandler},  // page commands
  {0x4D, "CmdFontInfo",          R::Length,  G::Yes,    &TFormMain::CmdFontInfoHandler},  // page commands
  {0x4E, "CmdBoardSwitch",       R::Length,  G::Yes,    &TFormMain::CmdBoardSwitchHandler},  // display control
  {0x4F, "CmdSelectBlock",       R::Length,  G::Yes,    &TFormMain::CmdSelectBlockHandler},  // page commands
  {0x51, "CmdPlaylistBlock",     R::Length,  G::Yes,    &TFormMain::CmdPlaylistBlockHandler},  // uploads
  {0x52, "CmdImageBlock",        R::Length,  G::Yes,    &TFormMain::CmdImageBlockHandler},  // uploads
  {0x53, "CmdAckOnly53",         R::Stuffed, G::Yes,    nullptr},  // ack only
  {0x54, "CmdAckOnly54",         R::Stuffed, G::Yes,    nullptr},  // ack only
  {0x55, "CmdAckOnly55",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x56, "CmdAckOnly56",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x57, "CmdVideoBlock",        R::Length,  G::Yes,    &TFormMain::CmdVideoBlockHandler},  // uploads
  {0x58, "CmdAckOnly58",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x59, "CmdAckOnly59",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x5A, "CmdAckOnly5A",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x61, "CmdFileList",          R::Length,  G::Yes,    &TFormMain::CmdFileListHandler},  // stored files
  {0x62, "CmdFileListNoAck",     R::Length,  G::No,     &TFormMain::CmdFileListHandler},  // stored files
  {0x63, "CmdFileRead",          R::Length,  G::No,     &TFormMain::CmdFileReadHandler},  // stored files
  {0x64, "CmdFileDelete",        R::Length,  G::No,     &TFormMain::CmdFileDeleteHandler},  // stored files
  {0x65, "CmdAckOnly65",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x66, "CmdReadClock",         R::Stuffed, G::No,     &TFormMain::CmdReadClockHandler},  // queries
  {0x67, "CmdSystemInfo",        R::Length,  G::Yes,    &TFormMain::CmdSystemInfoHandler},  // queries
  {0x69, "CmdReadCds",           R::Length,  G::Yes,    &TFormMain::CmdReadCdsHandler},  // display control
  {0x6A, "CmdLinkTest",          R::Length,  G::Yes,    nullptr},  // ack only (data ignored)
  {0x6B, "CmdSystemInfoNoAck",   R::Length,  G::No,     &TFormMain::CmdSystemInfoHandler},  // queries
  {0x6F, "CmdVersionInfo",       R::Length,  G::No,     &TFormMain::CmdVersionInfoHandler},  // queries
  {0x81, "CmdWindowsFonts81",    R::Length,  G::Yes,    &TFormMain::CmdWindowsFontsHandler},  // page commands
  {0x83, "CmdAckOnly83",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x84, "CmdVersionNotice",     R::Length,  G::Yes,    nullptr},  // queries: generic reply only
  {0x85, "CmdAckOnly85",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x86, "CmdFontImageBlock86",  R::Length,  G::Yes,    &TFormMain::CmdFontImageBlockHandler},  // uploads
  {0x88, "CmdAckOnly88",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x89, "CmdWindowsFonts89",    R::Length,  G::Yes,    &TFormMain::CmdWindowsFontsHandler},  // page commands
  {0x8E, "CmdNextBlockIndex",    R::Length,  G::No,     &TFormMain::CmdNextBlockIndexHandler},  // uploads
  {0x8F, "CmdScreenControl",     R::Length,  G::Yes,    &TFormMain::CmdScreenControlHandler},  // screen hide/show
  {0x91, "CmdPlaylistBlock91",   R::Length,  G::Yes,    &TFormMain::CmdPlaylistBlockHandler},  // uploads
  {0x92, "CmdImageBlock92",      R::Length,  G::Window, &TFormMain::CmdImageBlockHandler},  // uploads
  {0x93, "CmdVideoBlock93",      R::Length,  G::Window, &TFormMain::CmdVideoBlockHandler},  // uploads
  {0x94, "CmdEnvData",           R::Length,  G::Yes,    &TFormMain::CmdEnvDataHandler},  // page commands
  {0x95, "CmdMessageData",       R::Length,  G::Yes,    &TFormMain::CmdMessageDataHandler},  // page commands
  {0x96, "CmdTimeSet",           R::Length,  G::Yes,    &TFormMain::CmdTimeSetHandler},  // page commands
  {0x97, "CmdMsgInfo",           R::Length,  G::Yes,    &TFormMain::CmdMsgInfoHandler},  // page commands
  {0x98, "CmdFontImageBlock98",  R::Length,  G::Window, &TFormMain::CmdFontImageBlockHandler},  // uploads
  {0x99, "CmdBgPlaylistBlock99", R::Length,  G::Yes,    &TFormMain::CmdPlaylistBlockHandler},  // uploads
  {0x9A, "CmdImageBlock9A",      R::Length,  G::Window, &TFormMain::CmdImageBlockHandler},  // uploads
  {0x9B, "CmdVideoBlock9B",      R::Length,  G::Window, &TFormMain::CmdVideoBlockHandler},  // uploads
  {0x9C, "CmdAckOnly9C",         R::Length,  G::Yes,    nullptr},  // ack only
  {0x9F, "CmdFirmwareBlock",     R::Length,  G::Yes,    &TFormMain::CmdFirmwareBlockHandler},  // uploads
  {0xA0, "CmdAckOnlyA0",         R::Length,  G::Yes,    nullptr},  // ack only
  {0xA1, "CmdBgPlaylistBlockA1", R::Length,  G::Yes,    &TFormMain::CmdPlaylistBlockHandler},  // uploads
  {0xA2, "CmdImageBlockA2",      R::Length,  G::Yes,    &TFormMain::CmdImageBlockHandler},  // uploads
  {0xA3, "CmdVideoBlockA3",      R::Length,  G::Yes,    &TFormMain::CmdVideoBlockHandler},  // uploads
  {0xA4, "CmdAckOnlyA4",         R::Length,  G::Yes,    nullptr},  // ack only
  {0xA5, "CmdAckOnlyA5",         R::Length,  G::Yes,    nullptr},  // ack only
  {0xA6, "CmdAckOnlyA6",         R::Length,  G::Yes,    nullptr},  // ack only
};
// clang-format on

// Row index + 1 of each code, 0 for refused codes.
std::array<uint8_t, 256> BuildIndex() {
  std::array<uint8_t, 256> index{};
  for (int i = 0; i < kHostCommandCount; ++i) index[kTable[i].code] = static_cast<uint8_t>(i + 1);
  return index;
}

}  // namespace

const HostCommandInfo* FindHostCommand(uint8_t code) {
  static const std::array<uint8_t, 256> index = BuildIndex();
  return index[code] ? &kTable[index[code] - 1] : nullptr;
}

const HostCommandInfo* HostCommandTable() {
  return kTable;
}

bool ReadsStuffed(uint8_t command, uint8_t frameFlags) {
  if (frameFlags & FrameStuffed) return true;
  const HostCommandInfo* info = FindHostCommand(command);
  return info && info->reading == HostReading::Stuffed;
}

#pragma once
// Codes of the frames the display sends its controller board on the board link (address 0,
// no CRC).  The board answers each with a frame of the same code whose first data byte is
// its status (BoardVersion: 113 bytes of version text).
#include <cstdint>

enum BoardCommand : uint8_t {
  // One byte: 0 normal, 1 red, 2 green, 3 blue, 4 white, 5 black.
  BoardFillColor = 0x11,
  // One byte.  The weekly on/off control sends 0 for on and 1 for off; the host's power
  // command passes the host's byte unchanged, which reads 0 as off.
  BoardPower = 0x12,
  // One byte: 1 when either switch byte of the host was set, else 0.
  BoardSwitch = 0x13,
  // One byte: brightness 0 to 63.
  BoardBrightness = 0x14,
  // One byte: 1 = the board follows its light sensor.
  BoardBrightnessMode = 0x17,
  // Four bytes: sensor minimum and maximum (0 to 255), brightness low and high (0 to 63).
  BoardAutoBrightness = 0x18,
  // One byte 0; the answer carries the light-sensor reading 0 to 255.
  BoardReadCds = 0x19,
  // Two bytes: columns, rows of modules.
  BoardScreenSize = 0x1A,
  // Seven bytes passed through from the host.
  BoardParameters = 0x1B,
  // One byte 0; the answer carries 113 bytes of version text.
  BoardVersion = 0x1F,
  // Sent by the board itself: d0 1 hides the screen, any other value shows it.
  BoardScreenControl = 0x8F,
};

// What a board request does, as far as the requests of hosts that left are concerned: a
// query only asks (nobody waits for its answer once its host is gone); every other kind
// changes the board or the display, and the latest of each kind still goes, so the board
// ends as the display does.  A brightness command is one kind whichever of its steps
// (mode, then automatic levels or level) is meant.
enum class BoardRequestKind : uint8_t {
  Query,
  Fill,
  Power,
  Switch,
  Brightness,
  ScreenSize,
  Parameters,
};
// The kinds that change the board or the display: Query is not one of them.
constexpr int kBoardChangeKinds = 6;

constexpr BoardRequestKind KindOfBoardRequest(uint8_t command) {
  switch (command) {
    case BoardFillColor:
      return BoardRequestKind::Fill;
    case BoardPower:
      return BoardRequestKind::Power;
    case BoardSwitch:
      return BoardRequestKind::Switch;
    case BoardBrightness:
    case BoardBrightnessMode:
    case BoardAutoBrightness:
      return BoardRequestKind::Brightness;
    case BoardScreenSize:
      return BoardRequestKind::ScreenSize;
    case BoardParameters:
      return BoardRequestKind::Parameters;
    default:  // read sensor, version, and anything else that only asks
      return BoardRequestKind::Query;
  }
}

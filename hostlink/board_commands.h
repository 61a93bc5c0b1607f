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

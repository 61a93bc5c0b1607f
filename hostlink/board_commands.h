#pragma once
// Codes of the frames the display sends its controller board on the board link (address 0,
// no CRC), for the senders outside the host command handlers.
#include <cstdint>

enum BoardCommand : uint8_t {
  // One byte.  The weekly on/off control sends 0 for on and 1 for off; the host's power
  // command passes the host's byte unchanged, which reads 0 as off.
  BoardPower = 0x12,
  // One byte: brightness 0 to 63.
  BoardBrightness = 0x14,
};

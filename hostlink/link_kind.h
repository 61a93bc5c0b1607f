#pragma once
// Which link a frame goes out on.  ComKind holds one of the first four; the board line is
// only ever used by the relay.  Any other value is treated as the host serial line.
#include <cstdint>

enum LinkKind : uint8_t {
  LinkComPort1 = 0,      // host serial line
  LinkClientSocket = 1,  // TCP, the display as client
  LinkServerSocket = 2,  // TCP, the display as server: the client that connected last
  LinkUdp = 3,           // UDP, to the last sender
  LinkComPort2 = 4,      // board serial line
};

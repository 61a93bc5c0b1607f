#pragma once
// The host receiver's loop, free of any window: bytes of whichever host link is open go
// through the receive step into `HostLinkState::HostRx`, and each completed frame is handed
// to a callback.  The callback may wait (a handler that runs a nested event loop lets link
// events run): chunks that arrive meanwhile are held in HostRxPending, so the request the
// callback is still reading from HostRx is never disturbed, and are fed after it in order.
#include <cstdint>
#include <functional>

#include "hostlink/host_link_state.h"

// Appends `count` bytes to the held bytes and, unless a frame is being executed further up
// the stack, feeds everything held.  `onFrame` runs once per completed frame with the frame
// in state.HostRx; HostRx is reset after it returns.  Frames take the flags CrcEnabled,
// RxStuffed, NoReplyWanted and CrcFailed of `state` as they are read.
void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame);

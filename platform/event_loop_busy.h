#pragma once
// How long the GUI thread has been kept from its event loop by work of its own: a light
// timer measures how late the loop gets round to it.  Bytes a host sent while the display
// was busy wait unread meanwhile; that time is not the host's silence.
#include <cstdint>

// Starts the probe on the calling thread's event loop (the GUI thread's), once; later calls
// do nothing.  It ends with the application.
void StartEventLoopBusyProbe();
// Milliseconds the event loop has been late so far in stretches of a quarter second or more,
// a stretch still under way included: grows only while the loop is kept busy.  0 while no
// probe runs.
int64_t EventLoopBusyMs();

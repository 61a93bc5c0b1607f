#pragma once
// SIGTERM and SIGINT (a service manager stopping the program, Ctrl+C at a terminal) turned
// into a call on the GUI thread, where the program can close in its usual order.
#include <functional>

// Installs the handlers; `onSignal` runs from the event loop, once per signal received.
// Call once, after the application object exists.
void InstallTerminationHandler(std::function<void()> onSignal);

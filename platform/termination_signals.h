#pragma once
// SIGTERM, SIGINT and SIGHUP (a service manager stopping the program, Ctrl+C at a terminal, a
// closed terminal or session) turned into a call on the GUI thread, where the program can close
// in its usual order.
#include <functional>

// Holds those signals back from the calling thread and from every thread it starts later, so
// none of them ends the program before the handler is installed: a signal that comes meanwhile
// stays pending and is taken once InstallTerminationHandler has run.  Call first thing in main,
// before any thread exists.
void BlockTerminationSignals();

// Installs the handlers and then lets the signals in on the calling (GUI) thread only; `onSignal`
// runs from the event loop, once per signal received.  Call once, after the application object
// exists.
void InstallTerminationHandler(std::function<void()> onSignal);

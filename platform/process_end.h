#pragma once
// The one way an orderly end leaves the process.  Threads the program does not own (Qt's,
// GStreamer's, a library's) may still run and log at the last moment, and exit() would free
// what they use under them: its handlers and the static objects' destructors (Qt's message
// pattern among them) run while those threads go on.  So once the program has saved its
// settings, closed its files and let go of its locks, it ends here without them.

// Flushes what must reach its reader (the relays of standard output and error, for their
// bound; stdio's buffers), and ends the process with `status`, running no exit handlers and no
// static destructors.  A fatal end that has begun meanwhile (another thread crashed) wins:
// this thread then waits for it, and the process ends with the crash's signal.  In the
// sanitizer build the leak check runs first, as exit() would have run it (a leak ends the
// process with the sanitizer's status).  Call from the main thread, with the program's own
// objects gone.
[[noreturn]] void EndProcessInOrder(int status);

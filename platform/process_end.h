#pragma once
// How the process ends: the one way an orderly end leaves it, the fatal ends (a fatal signal,
// abort, a sanitizer's report), which first pass on what the standard streams' relays hold, and
// what decides between the two when a fatal end begins during an orderly one.  The ends call on
// the standard streams' relays (std_streams.h) for what they hold; the relays never call here.
// Threads the program does not own (Qt's, GStreamer's, a library's) may still run and log at the
// last moment, and exit() would free what they use under them: its handlers and the static objects'
// destructors (Qt's message pattern among them) run while those threads go on.  So once the program
// has saved its settings, closed its files and let go of its locks, it ends here without them.

// Passes on what must reach its reader (stdio's buffers; the relays of standard output and
// error, whose orderly end, EndStdStreamsInOrder, this begins), and ends the process with `status`,
// running no exit handlers and no static destructors.  A fatal end that has begun before the last
// step (another thread crashed) wins: this thread then waits for it, and the process ends with the
// crash's signal.  The last step runs with every signal held back on this thread.  In the sanitizer
// build the leak check runs first, as exit() would have run it (a leak ends the process with the
// sanitizer's status).  Call from the main thread, with the program's own objects gone.
[[noreturn]] void EndProcessInOrder(int status);

// First thing in the program, before anything opens a descriptor or starts a thread: the
// standard streams made safe (SecureStandardStreams, std_streams.h), then the fatal ends
// installed, whose first step passes on what the relays hold: the fatal signals' handlers
// (those that were there before run after them) and, in the sanitizer build, the sanitizer's
// death hook.
void SecureStandardStreamsAndEnds();

// A fatal end's first step, before anything else it does: from now on an orderly end does not
// end the process, unless it has taken its last step already (it then ends the process within
// a few instructions).  Async-signal-safe.
void BeginFatalEnd();

// Whether a fatal end has begun: the process then ends with that end's signal or status, and an
// orderly end must not end it first.  Async-signal-safe.
bool FatalEndBegun();

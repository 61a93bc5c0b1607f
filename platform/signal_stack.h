#pragma once
// A stack of its own for the signal handlers of a thread: a stack overflow leaves a thread no
// room on its own stack, so without one the fatal signal's handler (which passes on the last
// lines, see std_streams.h) could not run, and the kernel would end the process silently.
// The handlers are installed with SA_ONSTACK; each thread has to bring its own stack.

// Gives the calling thread an alternate signal stack, unless it has one (the main thread's is
// set up with the fatal handlers; a sanitizer gives the threads it knows its own).  Freed when
// the thread ends.  Call first thing in every thread the program makes.
void UseOwnSignalStack();

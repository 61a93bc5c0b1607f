#pragma once
// Whether a top-level window is on the screen, and a fresh request to put it there.  A window
// manager that is asked to map a window while it is still starting may keep the request
// unanswered until some other X event reaches it (openbox does, in the moment after it first
// answers as the manager): the window then stays unmapped although it was shown.  Asking
// again is that other event.  X11 only: other platforms show their windows themselves.
class QWindow;

enum class WindowMapping {
  NotKnown,  // not on X11, no native window yet, or the X connection gave no answer
  Unmapped,  // shown by the program, but neither the window manager nor the server mapped it
  Mapped,    // mapped: on screen, or inside a manager's frame that the manager controls
};

// Asks the X server for the map state of `window`'s native window (one round trip).
WindowMapping MappingOf(const QWindow& window);

// Asks the X server to map `window` again.  With a window manager running, the request
// reaches it as a fresh map request (for a window it already manages, nothing happens); for a
// window that is mapped already, the server does nothing.  The window keeps every property it
// was shown with (stay-on-top, no frame).  False when there is no X11 window to ask for.
bool AskToMapAgain(const QWindow& window);

#pragma once
// Whether a top-level window is on the screen, and a fresh request to put it there.  A window
// manager that is asked to map a window while it is still starting may keep the request
// unanswered until some other X event reaches it (openbox does, in the moment after it first
// answers as the manager): the window then stays unmapped although it was shown.  Asking
// again is that other event.  X11 only: other platforms show their windows themselves.
#include <QList>
#include <cstdint>
#include <functional>

class QWindow;

enum class WindowMapping {
  NotKnown,  // not on X11, no native window yet, or the X connection gave no answer
  Unmapped,  // shown by the program, but neither the window manager nor the server mapped it
  Mapped,    // mapped: on screen, or inside a manager's frame that the manager controls
};

// Asks the X server for the map state of `window`'s native window (one round trip).
WindowMapping MappingOf(const QWindow& window);

// What the window manager made of the window (its WM_STATE property, which only a manager
// sets): nothing yet or withdrawn (it has not acted on the window, or let it go), normal, or
// iconic (minimised, by a user or a program asking the manager).
enum class ManagerState { NotKnown, NotActedOn, Normal, Iconic };
ManagerState ManagerStateOf(const QWindow& window);

// Asks the X server to map `window` again.  With a window manager running, the request
// reaches it as a fresh map request: a manager that lost the first one takes this one, one
// that let the window go (another program unmapped it) takes it anew, and one that holds it
// minimised restores it (what a map request on an iconic window means to a manager); for a
// window that is mapped already, nothing happens.  A stay-on-top window has its "above"
// state written again first, as a manager that lets a window go erases it.  The window keeps
// every other property it was shown with (no frame, its place).  False when there is no X11
// window to ask for.
bool AskToMapAgain(const QWindow& window);

// For a stay-on-top `window` that a manager holds (WM_STATE normal) without its "above" state
// (a manager that let the window go and took it again before the state was written anew):
// asks the manager for it, as the window's owner may.  True when it asked.
bool AskForAboveState(const QWindow& window);

// Raises `window` above its siblings (a manager takes it as a request), and then, where no
// manager stacks it (a direct child of the root window), each of `own` (the native ids of the
// program's other windows, its dialogs) that lay above it, in their order, so they stay above
// it.  False off X11.
bool RaiseKeepingOwnAbove(const QWindow& window, const QList<uint32_t>& own);

// The display's own keeping on top where no window manager stacks windows, `window` being a
// direct child of the root window (never reparented into a manager's frame).  `own` are the
// native ids of the program's other windows (its dialogs), which may lie above it.  The
// viewable windows of other programs that lie above `window` and overlap it, bottom to top,
// are handed to `mayRaise`; when it agrees, `window` is raised to the top and then each of
// `own` that lay above it, in their order, so a dialog of the program stays above it.  True
// when it restacked.
bool KeepAboveOtherPrograms(const QWindow& window, const QList<uint32_t>& own,
                            const std::function<bool(const QList<uint32_t>& covering)>& mayRaise);

// Has the program's X connection report top-level windows being mapped, moved and restacked
// (SubstructureNotify on the root window, added to what the toolkit selects).  False off X11.
bool WatchTopLevelStacking();

// Whether the native event `message` of type `eventType` may have changed which windows lie
// above a root child: a map, configure or circulate notice of one.
bool IsTopLevelStackingEvent(const QByteArray& eventType, void* message);

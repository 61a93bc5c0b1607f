#pragma once
// With no window manager, the display raises its window above another program's window that
// covers it.  A program that does the same (a second display, any window its program keeps on
// top by raising it) raises its window again at once, and the two would restack each other
// for ever.  So a window that covers the display again soon after each of a few raises above
// it is let be: the display stays below it and says so once, until the display is shown
// again.  A window that covers it anew (one not let be) is still risen above.
#include <QList>
#include <cstdint>

// Raises in a row above a window that covers the display again within kKeepOnTopFightMs of
// the last one; one more time, and it is let be.
inline constexpr int kKeepOnTopTries = 3;
inline constexpr int64_t kKeepOnTopFightMs = 5000;

struct KeepOnTopRecord {
  QList<uint32_t> raisedAbove;  // the windows that covered the display at the last raise
  int64_t raisedAt = 0;         // the tick of the last raise, in milliseconds
  int tries = 0;                // raises in a row above a window that came back at once
  QList<uint32_t> letBe;        // windows the display no longer raises itself above
  bool said = false;            // the letting be was said in the log since the last showing
};

struct KeepOnTopStep {
  bool raise = false;  // raise the display above the windows that cover it
  bool say = false;    // say in the log, once, that a window is let be from now on
};

// What to do when the windows of other programs `covering` (not empty) lie above the display
// and overlap it at tick `now`.
KeepOnTopStep DecideKeepOnTop(KeepOnTopRecord& record, const QList<uint32_t>& covering,
                              int64_t now);

// The display was shown again: every window is risen above again, and a new fight is said.
void ShownAgain(KeepOnTopRecord& record);

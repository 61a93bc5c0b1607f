#include "core/keep_on_top.h"

KeepOnTopStep DecideKeepOnTop(KeepOnTopRecord& record, const QList<uint32_t>& covering,
                              int64_t now) {
  KeepOnTopStep step;
  QList<uint32_t> fresh;
  for (const uint32_t window : covering)
    if (!record.letBe.contains(window)) fresh << window;
  // Covering again soon after the last raise above it: raised above it, it came back.
  QList<uint32_t> back;
  if (now - record.raisedAt <= kKeepOnTopFightMs)
    for (const uint32_t window : fresh)
      if (record.raisedAbove.contains(window)) back << window;
  if (!back.isEmpty() && record.tries >= kKeepOnTopTries) {
    record.letBe << back;
    for (const uint32_t window : back) fresh.removeAll(window);
    step.say = !record.said;
    record.said = true;
    record.tries = 0;
    record.raisedAbove.clear();
    // Raised above the rest only: the one let be stays where it is or comes back.
    if (fresh.isEmpty()) return step;
    back.clear();
  }
  if (fresh.isEmpty()) return step;
  record.tries = back.isEmpty() ? 1 : record.tries + 1;
  record.raisedAbove = fresh;
  record.raisedAt = now;
  step.raise = true;
  return step;
}

void ShownAgain(KeepOnTopRecord& record) {
  record = KeepOnTopRecord{};
}

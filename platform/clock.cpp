/*
 * Each reading first asks a test source kept in a function-local static, built on first use, and
 * falls back to the system only while that source is empty; the Set functions replace a source.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <ctime>

namespace {
std::function<QDateTime()>& NowSource() {
  static std::function<QDateTime()> source;
  return source;
}
std::function<int64_t()>& TickSource() {
  static std::function<int64_t()> source;
  return source;
}
std::function<int(int)>& RandomSource() {
  static std::function<int(int)> source;
  return source;
}
}  // namespace

namespace Clock {

QDateTime Now() {
  return NowSource() ? NowSource()() : QDateTime::currentDateTime();
}

QDateTime NowToTheSecond() {
  if (NowSource()) return NowSource()();
  // Per thread, so no locking is needed; -1 matches no real second, so the first call always takes
  // a reading.
  thread_local time_t second = -1;
  thread_local QDateTime reading;
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);  // no system call: the clock is read in user space
  if (wall.tv_sec != second) {
    reading = QDateTime::currentDateTime();
    second = wall.tv_sec;
  }
  return reading;
}

int64_t MillisecondTick() {
  if (TickSource()) return TickSource()();
  // Started on the first system-path call, so ticks count from then.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

int Random(int range) {
  // Checked before the test source, so a source is only ever asked for a positive range.
  if (range <= 0) return 0;
  if (RandomSource()) return RandomSource()(range);
  return static_cast<int>(QRandomGenerator::global()->bounded(range));
}

void SetNowSource(std::function<QDateTime()> source) {
  NowSource() = std::move(source);
}
void SetTickSource(std::function<int64_t()> source) {
  TickSource() = std::move(source);
}
void SetRandomSource(std::function<int(int)> source) {
  RandomSource() = std::move(source);
}

}  // namespace Clock

#pragma once
// When bytes reached this machine, as the kernel tells it for sockets, and as a watch of our
// own tells it for serial lines (a terminal keeps no receive time).  Every time here is on
// ArrivalClockNs's clock, the clock of the kernel's receive stamps, so that the bytes of a TCP
// connection, of a UDP socket and of a serial line compare.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// CLOCK_REALTIME, ns: the clock SO_TIMESTAMPNS stamps with.
int64_t ArrivalClockNs();

// Asks the kernel to stamp each segment or datagram `fd` receives with its receive time (true
// when it agreed).  Bytes that came before go unstamped.  The kernel stamps only while some
// socket asks, and turns stamping on from a work item of its own a while after the first asks
// (on a loaded machine a third of a new connection's first segments came unstamped): the first
// call keeps a socket of its own asking for the process's life; KeepArrivalStamps makes that
// call early, before any link opens.
bool StampArrivals(int fd);
void KeepArrivalStamps();

// The receive time of the bytes at the head of a TCP socket's queue, or -1 when none wait or
// they carry no stamp.  The kernel keeps one time per buffer of the queue, that of the newest
// segment merged into it; waiting bytes are merged into one buffer as they come (seen on
// loopback, and usual elsewhere while the reader is behind), so this is the time the newest
// waiting bytes came: never before the last of them came.
int64_t HeadArrivalNs(int fd);

// One datagram waiting in a UDP socket: its size and its receive time (-1: no stamp).
struct WaitingDatagram {
  int64_t bytes = 0;
  int64_t arrivedNs = -1;
};
// Appends the datagrams waiting in `fd` behind its first `skipBytes` bytes of datagrams (those
// seen before), at most `most` of them, in the order they will be read.  Looks with a peek
// offset, which it leaves off again (a reader's own peeks see the head).
void WaitingDatagrams(int fd, int64_t skipBytes, int most, std::vector<WaitingDatagram>& out);

// The moments bytes reach a serial line's kernel queue, stamped by a thread of its own that
// wakes on each arrival (edge-triggered epoll on the line's descriptor), so that bytes the
// display reads a while later still tell when they came.  It never reads the line: it counts
// what came by the queue's length (FIONREAD) and the bytes the owner says were taken from the
// queue (Taken).  A wake it sees before the owner's count of what was taken is up to date
// counts fewer bytes than came; the newest then reads as not seen yet, and its owner takes its
// own time for it (later, never earlier, than it came).
class LineArrivals {
 public:
  LineArrivals() = default;
  ~LineArrivals() { Stop(); }
  LineArrivals(const LineArrivals&) = delete;
  LineArrivals& operator=(const LineArrivals&) = delete;

  // Watches `fd` (an open line).  `taken`: the bytes taken from its queue so far; those that
  // wait already are stamped `waitingSinceNs` (they came before the line was opened, when
  // nothing watched it).  False when no thread or epoll set could be had: nothing is stamped.
  bool Start(int fd, int64_t taken, int64_t waitingSinceNs);
  // Ends the watch; returns once its thread has.
  void Stop();
  // Bytes taken from the line's queue so far (read, or held by the library that reads it).
  void Taken(int64_t taken) { taken_.store(taken, std::memory_order_release); }
  // When the newest of `arrived` bytes (taken and still queued) came, or -1 when the watch
  // has not seen it come (yet).
  int64_t NewestArrivalNs(int64_t arrived) const;
  // Arrivals seen so far, for tests.
  uint64_t Wakes() const { return wakes_.load(std::memory_order_acquire); }

 private:
  void Run();

  int fd_ = -1;
  int epoll_ = -1;
  int stop_ = -1;  // an eventfd: written once to end the thread's wait
  std::thread thread_;
  std::atomic<int64_t> taken_{0};
  std::atomic<uint64_t> wakes_{0};
  mutable std::mutex lock_;
  int64_t newestNs_ = -1;  // the latest arrival seen
  int64_t seen_ = 0;       // the bytes that had come by then
};

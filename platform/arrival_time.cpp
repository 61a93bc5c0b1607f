/*
 * Supplies byte arrival times, all on CLOCK_REALTIME. Sockets carry kernel SO_TIMESTAMPNS stamps,
 * read here by peeking with recvmsg control messages. LineArrivals runs a thread that wakes
 * through edge-triggered epoll on a serial descriptor and records the current time whenever the
 * byte count (taken plus FIONREAD) grows. newestNs_ and seen_ are shared under lock_, and taken_
 * is an atomic written by the owner. Stop wakes the thread through the eventfd and joins it before
 * closing descriptors.
 */
#include "platform/arrival_time.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int64_t NsOf(const timespec& ts) {
  // tv_sec is widened to 64 bits before the multiply so the nanosecond total does not overflow.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Peeks at `fd` (one byte's worth of a stream, the whole length of a datagram) and returns
// what the call returned; `stampNs` gets the receive time it carried, or -1.
ssize_t PeekStamped(int fd, int64_t& stampNs) {
  char byte = 0;
  iovec iov{&byte, 1};
  // The buffer has room for two timespec control messages.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_PEEK leaves the data queued, MSG_TRUNC makes a datagram report its full length despite the
  // one-byte buffer, and MSG_DONTWAIT returns -1 instead of blocking when nothing waits.
  const ssize_t got = ::recvmsg(fd, &message, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  stampNs = -1;
  if (got < 0) return got;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec ts{};
    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
    if (ts.tv_sec != 0 || ts.tv_nsec != 0) stampNs = NsOf(ts);
  }
  return got;
}

}  // namespace

int64_t ArrivalClockNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return NsOf(ts);
}

void KeepArrivalStamps() {
  // Never closed: the kernel's stamping stays on while it is open.
  static const int keeper = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return fd;
  }();
  (void)keeper;
}

bool StampArrivals(int fd) {
  KeepArrivalStamps();
  const int on = 1;
  return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

int64_t HeadArrivalNs(int fd) {
  if (fd < 0) return -1;
  int64_t stamp = -1;
  // Both an error and a zero-length result give -1.
  return PeekStamped(fd, stamp) > 0 ? stamp : -1;
}

void WaitingDatagrams(int fd, int64_t skipBytes, int most, std::vector<WaitingDatagram>& out) {
  // SO_PEEK_OFF takes an int, so offsets are kept within INT32_MAX.
  if (fd < 0 || most <= 0 || skipBytes < 0 || skipBytes > INT32_MAX) return;
  int64_t offset = skipBytes;
  // The offset advances by each datagram's size, so with skipBytes 0 and sizes 100 and 200 the
  // peeks happen at offsets 0, 100 and 300.
  for (int i = 0; i < most && offset <= INT32_MAX; ++i) {
    const int at = static_cast<int>(offset);
    if (::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &at, sizeof at) != 0) break;
    int64_t stamp = -1;
    const ssize_t size = PeekStamped(fd, stamp);  // MSG_TRUNC: the datagram's whole length
    if (size < 0) break;
    // An empty datagram holds no byte and is left to the reader.
    if (size == 0) break;
    out.push_back({size, stamp});
    offset += size;
  }
  // A peek offset of -1 turns peeking at an offset off again.
  const int off = -1;
  ::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off);
}

bool LineArrivals::Start(int fd, int64_t taken, int64_t waitingSinceNs) {
  Stop();
  if (fd < 0) return false;
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event line{};
  // Because the thread never reads, edge triggering gives one wake per arrival, not endless wakes
  // while bytes wait.
  line.events = EPOLLIN | EPOLLET;
  line.data.u32 = 1;
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.u32 = 0;
  // Any failure goes through Stop, which closes whatever was opened.
  if (epoll_ < 0 || stop_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &line) != 0 ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop) != 0) {
    Stop();
    return false;
  }
  fd_ = fd;
  taken_.store(taken, std::memory_order_release);
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    newestNs_ = waitingSinceNs;
    // Bytes already queued count as seen at waitingSinceNs, so only later growth moves the time.
    seen_ = taken + queued;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    Stop();
    return false;
  }
  return true;
}

void LineArrivals::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // The eventfd write wakes epoll_wait with data 0, which ends Run.
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (epoll_ >= 0) ::close(epoll_);
  if (stop_ >= 0) ::close(stop_);
  // Once fd_ is -1, NewestArrivalNs returns -1 until Start succeeds again.
  epoll_ = stop_ = fd_ = -1;
  const std::lock_guard<std::mutex> hold(lock_);
  newestNs_ = -1;
  seen_ = 0;
}

int64_t LineArrivals::NewestArrivalNs(int64_t arrived) const {
  const std::lock_guard<std::mutex> hold(lock_);
  // For example, when seen_ is 500 and 520 bytes arrived, the result is -1 and the owner uses its
  // own later time.
  return fd_ >= 0 && seen_ >= arrived ? newestNs_ : -1;
}

void LineArrivals::Run() {
  bool watching = true;
  for (;;) {
    epoll_event events[2];
    const int got = ::epoll_wait(epoll_, events, 2, -1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < got; ++i) {
      if (events[i].data.u32 == 0) return;  // Stop
      if (!watching) continue;
      const int64_t now = ArrivalClockNs();
      int queued = 0;
      if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
      // For example, taken 100 and queued 20 gives 120; if seen_ was 110, newestNs_ takes now.
      const int64_t seen = taken_.load(std::memory_order_acquire) + queued;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        // A wake that counts fewer bytes because taken_ is stale leaves the earlier time in place.
        if (seen > seen_) {
          seen_ = seen;
          newestNs_ = now;
        }
      }
      wakes_.fetch_add(1, std::memory_order_acq_rel);
      // A line that hung up reports nothing more: its owner closes it.
      if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd_, nullptr);
        watching = false;
      }
    }
  }
}

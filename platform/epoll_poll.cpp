#include "platform/epoll_poll.h"

#include <dlfcn.h>
#include <glib.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/std_streams.h"

namespace epoll_poll {

// What a caller may ask for; the kernel adds the error, hang-up and invalid bits by itself.
constexpr uint32_t kAskable =
    POLLIN | POLLPRI | POLLOUT | POLLRDNORM | POLLRDBAND | POLLWRNORM | POLLWRBAND | POLLRDHUP;
constexpr uint16_t kAlwaysTold = POLLERR | POLLHUP | POLLNVAL;
// What poll(2) says of a regular file or a directory: ready for whatever it is asked.
constexpr uint16_t kFileReady = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
constexpr int kEventsPerWait = 64;  // the rest stay queued in the kernel for the next call

int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

uint64_t Data(int fd, uint32_t key) {
  return (static_cast<uint64_t>(key) << 32) | static_cast<uint32_t>(fd);
}

// glib's descriptor record is poll's, field for field: the array passes through as it is.
static_assert(sizeof(GPollFD) == sizeof(pollfd));
static_assert(offsetof(GPollFD, fd) == offsetof(pollfd, fd));
static_assert(offsetof(GPollFD, events) == offsetof(pollfd, events));
static_assert(offsetof(GPollFD, revents) == offsetof(pollfd, revents));
static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_PRI == POLLPRI &&
              G_IO_ERR == POLLERR && G_IO_HUP == POLLHUP && G_IO_NVAL == POLLNVAL);

// What glib's list changes tell the GUI thread's set.  Made at first use and never destroyed:
// glib's list changes from any thread (Qt's, GStreamer's), and those threads may still run
// while exit destroys the program's static objects, after main has returned.
struct LoopListHeard {
  std::mutex lock;
  // The GUI thread's set, once the main loop waits through it; never freed either (the loop
  // may turn until the process ends).
  EpollPollSet* guiSet = nullptr;
  // The descriptors that joined or left the loop's list since the GUI set's last call.
  std::vector<int> fds;
  uint64_t count = 0;  // every change heard since the program started
};

LoopListHeard& HeardList() {
  static LoopListHeard* const heard = new LoopListHeard;
  return *heard;
}

void Heard(const GPollFD* entry) {
  if (!entry || entry->fd < 0) return;
  LoopListHeard& heard = HeardList();
  const std::lock_guard<std::mutex> lock(heard.lock);
  ++heard.count;
  if (heard.guiSet) heard.fds.push_back(entry->fd);
}

// LookAfterEachWait's look (the GUI thread's, as the wait it follows).
std::function<void()>& GuiLook() {
  static std::function<void()>* look = new std::function<void()>;  // lives to the process's end
  return *look;
}

gint PollThroughGuiSet(GPollFD* fds, guint count, gint timeoutMs) {
  LoopListHeard& heard = HeardList();
  EpollPollSet* set = nullptr;
  {
    const std::lock_guard<std::mutex> lock(heard.lock);
    set = heard.guiSet;
    for (const int fd : heard.fds) set->Renewed(fd);
    heard.fds.clear();
  }
  const gint ready = set->Poll(reinterpret_cast<pollfd*>(fds), count, timeoutMs);
  if (ready > 0 && GuiLook()) GuiLook()();
  return ready;
}

// glib's own function `name`, which the definitions below stand in front of; null when there
// is none.
void* GlibOwn(const char* name) {
  void* own = ::dlsym(RTLD_NEXT, name);
  if (!own) {
    if (void* glib = ::dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD))
      own = ::dlsym(glib, name);
  }
  return own;
}

// glib's own four, each looked up once (from any thread: a function-local static's first use
// is serialised); null where glib has none.  Plain pointers: nothing to destroy at exit.
using SourcePollCall = void (*)(GSource*, GPollFD*);
using ContextAddPollCall = void (*)(GMainContext*, GPollFD*, gint);
using ContextRemovePollCall = void (*)(GMainContext*, GPollFD*);

SourcePollCall OwnSourceAddPoll() {
  static const auto own = reinterpret_cast<SourcePollCall>(GlibOwn(kGlibListCalls[0]));
  return own;
}
SourcePollCall OwnSourceRemovePoll() {
  static const auto own = reinterpret_cast<SourcePollCall>(GlibOwn(kGlibListCalls[1]));
  return own;
}
ContextAddPollCall OwnContextAddPoll() {
  static const auto own = reinterpret_cast<ContextAddPollCall>(GlibOwn(kGlibListCalls[2]));
  return own;
}
ContextRemovePollCall OwnContextRemovePoll() {
  static const auto own = reinterpret_cast<ContextRemovePollCall>(GlibOwn(kGlibListCalls[3]));
  return own;
}

}  // namespace epoll_poll

EpollPollSet::EpollPollSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

EpollPollSet::~EpollPollSet() {
  if (epoll_ >= 0) ::close(epoll_);
}

EpollPollSet::Slot& EpollPollSet::SlotOf(int fd) {
  if (static_cast<std::size_t>(fd) >= slots_.size())
    slots_.resize(std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, slots_.size() * 2));
  return slots_[static_cast<std::size_t>(fd)];
}

void EpollPollSet::Renewed(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) return;
  slots_[static_cast<std::size_t>(fd)].armed = false;  // the next arming finds the new file
}

void EpollPollSet::Unregister(int fd) {
  Slot& slot = slots_[static_cast<std::size_t>(fd)];
  // Fails harmlessly when the descriptor was closed (its registration went with its file, or
  // stays with a duplicate of it, to fire once at most under a key no longer in use) or names
  // another file now.
  if (slot.key != 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  slot.key = 0;
  slot.watching = 0;
  slot.armed = false;
  slot.unwatchable = false;
  slot.listed = false;  // its caller drops it from registered_
}

void EpollPollSet::Listed(int fd, Slot& slot) {
  if (slot.listed) return;
  slot.listed = true;
  registered_.push_back(fd);
}

bool EpollPollSet::Arm(int fd, Slot& slot) {
  epoll_event event{};
  event.events = slot.asked | EPOLLONESHOT;
  if (slot.key != 0) {
    event.data.u64 = epoll_poll::Data(fd, slot.key);
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0) {
      slot.watching = slot.asked;
      slot.armed = true;
      return true;
    }
    // ENOENT: the descriptor names another file than the one registered (EBADF: none).
    slot.key = 0;
  }
  if (++nextKey_ == 0) ++nextKey_;  // 0 stands for "not registered"
  event.data.u64 = epoll_poll::Data(fd, nextKey_);
  int result = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  // Registered already under a key that was given up: take it over.
  if (result != 0 && errno == EEXIST) result = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
  if (result == 0) {
    Listed(fd, slot);
    slot.key = nextKey_;
    slot.watching = slot.asked;
    slot.armed = true;
    slot.unwatchable = false;
    return true;
  }
  switch (errno) {
    case EPERM:  // a regular file or a directory
      Listed(fd, slot);
      slot.unwatchable = true;
      return true;
    case EBADF:  // not open: poll says POLLNVAL
      slot.ready = POLLNVAL;
      slot.readyIn = call_;
      return true;
    default:  // ENOMEM, ENOSPC (the user's epoll watches are spent)
      return false;
  }
}

int EpollPollSet::Poll(pollfd* fds, std::size_t count, int timeoutMs) {
  if (epoll_ < 0) return ::poll(fds, count, timeoutMs);
  const uint64_t call = ++call_;
  const int64_t nowMs = epoll_poll::MonotonicMs();
  const bool checkAll = nowMs >= nextCheckAllMs_;
  if (checkAll) nextCheckAllMs_ = nowMs + kCheckAllMs;

  // What each descriptor is asked for now, over all its entries.
  stillAsked_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd < 0) continue;  // poll skips these
    Slot& slot = SlotOf(fds[i].fd);
    if (slot.askedIn != call) {
      slot.askedIn = call;
      slot.asked = 0;
      stillAsked_.push_back(fds[i].fd);
    }
    slot.asked |= static_cast<uint16_t>(fds[i].events) & epoll_poll::kAskable;
  }
  // Registrations nobody asks for any more go (most descriptors leave the array before they
  // are closed); the others are checked against their file now and then.
  std::size_t kept = 0;
  for (const int fd : registered_) {
    Slot& slot = slots_[static_cast<std::size_t>(fd)];
    if (slot.askedIn != call) {
      Unregister(fd);
      continue;
    }
    if (checkAll) slot.armed = false;
    registered_[kept++] = fd;
  }
  registered_.resize(kept);
  // Each descriptor asked for is watched for what it is asked, armed.
  bool readyNow = false;
  for (const int fd : stillAsked_) {
    Slot& slot = slots_[static_cast<std::size_t>(fd)];
    if (slot.unwatchable || slot.key == 0 || !slot.armed || slot.watching != slot.asked) {
      if (!Arm(fd, slot)) {
        fellBack_ = true;
        return ::poll(fds, count, timeoutMs);
      }
    }
    // A file is ready for reading and writing only: asked for nothing else, the call sleeps.
    readyNow |=
        (slot.unwatchable && (slot.asked & epoll_poll::kFileReady) != 0) || slot.readyIn == call;
  }

  int waitMs = readyNow ? 0 : timeoutMs;
  // The next check of every registration is not left for a wait that may be long.
  const int64_t untilCheck = std::max<int64_t>(nextCheckAllMs_ - nowMs, 0);
  if (waitMs < 0 || waitMs > untilCheck)
    waitMs = static_cast<int>(std::min<int64_t>(untilCheck, INT_MAX));
  epoll_event events[epoll_poll::kEventsPerWait];
  const int got = ::epoll_wait(epoll_, events, epoll_poll::kEventsPerWait, waitMs);
  if (got < 0) return -1;  // errno as epoll_wait left it (EINTR, as poll's)
  for (int i = 0; i < got; ++i) {
    const int fd = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
    const auto key = static_cast<uint32_t>(events[i].data.u64 >> 32);
    if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) continue;
    Slot& slot = slots_[static_cast<std::size_t>(fd)];
    if (slot.key != key) continue;  // the registration of a file the descriptor no longer names
    slot.armed = false;             // fired: armed again at the next call that asks
    slot.ready = static_cast<uint16_t>(events[i].events);
    slot.readyIn = call;
    FoundReady(fd, slot, events[i].events);
  }

  int answered = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].fd < 0) continue;
    const Slot& slot = slots_[static_cast<std::size_t>(fds[i].fd)];
    uint16_t told = 0;
    if (slot.unwatchable)
      told = static_cast<uint16_t>(fds[i].events) & epoll_poll::kFileReady;
    else if (slot.readyIn == call)
      told = slot.ready & (static_cast<uint16_t>(fds[i].events) | epoll_poll::kAlwaysTold);
    fds[i].revents = static_cast<short>(told);
    if (told != 0) ++answered;
  }
  return answered;
}

void EpollPollSet::FoundReady(int fd, Slot& slot, uint32_t events) {
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0 || slot.readable) return;
  slot.readable = true;
  readable_.push_back(fd);
}

bool EpollPollSet::TakeReadable(std::vector<int>& out) {
  out.clear();
  if (epoll_ >= 0) {
    // What became ready since the last call: the registrations fired now are armed again at
    // the next call that asks, which reports them then (their descriptors are still ready).
    epoll_event events[epoll_poll::kEventsPerWait];
    const int got = ::epoll_wait(epoll_, events, epoll_poll::kEventsPerWait, 0);
    for (int i = 0; i < got; ++i) {
      const int fd = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
      const auto key = static_cast<uint32_t>(events[i].data.u64 >> 32);
      if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) continue;
      Slot& slot = slots_[static_cast<std::size_t>(fd)];
      if (slot.key != key) continue;
      slot.armed = false;
      FoundReady(fd, slot, events[i].events);
    }
  }
  for (const int fd : readable_) {
    slots_[static_cast<std::size_t>(fd)].readable = false;
    out.push_back(fd);
  }
  readable_.clear();
  return !std::exchange(fellBack_, epoll_ < 0);
}

bool LoopWaitsThroughEpoll() {
  epoll_poll::LoopListHeard& heard = epoll_poll::HeardList();
  const std::lock_guard<std::mutex> lock(heard.lock);
  return heard.guiSet != nullptr;
}

void LookAfterEachWait(std::function<void()> look) {
  epoll_poll::GuiLook() = std::move(look);
}

bool LoopReadableSince(std::vector<int>& out) {
  epoll_poll::LoopListHeard& heard = epoll_poll::HeardList();
  EpollPollSet* set = nullptr;
  {
    const std::lock_guard<std::mutex> lock(heard.lock);
    set = heard.guiSet;
  }
  if (!set) {
    out.clear();
    return false;
  }
  return set->TakeReadable(out);
}

std::string GlibCallsMissingLine(void* (*find)(const char* name)) {
  std::string missing;
  for (const char* name : kGlibListCalls) {
    if (find(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (missing.empty()) return {};
  return "zebl-display: glib's own " + missing +
         " not found: the main loop waits as glib does, asking every descriptor at each pass\n";
}

bool WaitThroughEpoll() {
  epoll_poll::LoopListHeard& heard = epoll_poll::HeardList();
  {
    const std::lock_guard<std::mutex> lock(heard.lock);
    if (heard.guiSet) return true;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return false;
  // Under glib the GUI thread's loop turns the global default context (Qt's own loop has its
  // own wait, left as it is).
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) return false;
  // The set would not hear of descriptors that come and go through a call it cannot pass on
  // (which then does nothing): glib's own wait stays, said once.
  const std::string missing = GlibCallsMissingLine(epoll_poll::GlibOwn);
  if (!missing.empty()) {
    static bool said = false;  // the GUI thread's
    if (!std::exchange(said, true)) WriteStandardError(missing);
    return false;
  }
  auto* set = new EpollPollSet;
  if (!set->Valid()) {
    delete set;
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(heard.lock);
    heard.guiSet = set;
  }
  g_main_context_set_poll_func(g_main_context_default(), epoll_poll::PollThroughGuiSet);
  return true;
}

uint64_t LoopListChangesHeard() {
  epoll_poll::LoopListHeard& heard = epoll_poll::HeardList();
  const std::lock_guard<std::mutex> lock(heard.lock);
  return heard.count;
}

// In front of glib's own: the program's definitions come first in the dynamic linker's look-up,
// so Qt's and GStreamer's calls land here.
extern "C" {

void g_source_add_poll(GSource* source, GPollFD* fd) {
  if (const auto own = epoll_poll::OwnSourceAddPoll()) own(source, fd);
  epoll_poll::Heard(fd);
}

void g_source_remove_poll(GSource* source, GPollFD* fd) {
  if (const auto own = epoll_poll::OwnSourceRemovePoll()) own(source, fd);
  epoll_poll::Heard(fd);
}

void g_main_context_add_poll(GMainContext* context, GPollFD* fd, gint priority) {
  if (const auto own = epoll_poll::OwnContextAddPoll()) own(context, fd, priority);
  epoll_poll::Heard(fd);
}

void g_main_context_remove_poll(GMainContext* context, GPollFD* fd) {
  if (const auto own = epoll_poll::OwnContextRemovePoll()) own(context, fd);
  epoll_poll::Heard(fd);
}

}  // extern "C"

#include "platform/epoll_poll.h"

#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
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
// Kept descriptors taken at one call; the rest stay ready in the kernel for the next.
constexpr int kKeptPerTake = 256;
// The data of the kept set's own registration in the main set (no descriptor's and key's).
constexpr uint64_t kKeptMark = ~uint64_t{0};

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
  uint64_t count = 0;     // every change heard since the program started
  pthread_t guiThread{};  // the thread that waits through guiSet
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

// The GUI set once the loop waits through it, and whether this is its thread.
EpollPollSet* GuiSet(bool* onGuiThread) {
  LoopListHeard& heard = HeardList();
  const std::lock_guard<std::mutex> lock(heard.lock);
  if (onGuiThread) *onGuiThread = heard.guiSet && pthread_equal(pthread_self(), heard.guiThread);
  return heard.guiSet;
}

void HeardKept() {
  LoopListHeard& heard = HeardList();
  const std::lock_guard<std::mutex> lock(heard.lock);
  ++heard.count;
}

// An entry of a source of the GUI thread's loop joins the set's kept entries instead of
// glib's list: glib then neither copies it into the array of each pass nor walks it after the
// wait.  Entries of other threads' loops, and of sources not attached yet (glib adds those
// itself when they are), stay glib's.
bool KeptByGuiSet(GSource* source, GPollFD* entry) {
  if (!source || !entry || entry->fd < 0) return false;
  bool onGuiThread = false;
  EpollPollSet* set = GuiSet(&onGuiThread);
  if (!set || !onGuiThread || g_source_is_destroyed(source) ||
      g_source_get_context(source) != g_main_context_default())
    return false;
  if (!set->Keep(reinterpret_cast<pollfd*>(entry))) return false;
  HeardKept();
  return true;
}

bool ReleasedByGuiSet(GPollFD* entry) {
  EpollPollSet* set = GuiSet(nullptr);
  if (!set || !entry || !set->Release(reinterpret_cast<pollfd*>(entry))) return false;
  HeardKept();
  return true;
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

EpollPollSet::EpollPollSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) return;
  kept_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;  // while any kept registration has something to say
  event.data.u64 = epoll_poll::kKeptMark;
  if (kept_ >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, kept_, &event) != 0) {
    ::close(kept_);
    kept_ = -1;
  }
}

EpollPollSet::~EpollPollSet() {
  if (kept_ >= 0) ::close(kept_);
  if (epoll_ >= 0) ::close(epoll_);
}

EpollPollSet::KeptFd& EpollPollSet::KeptOf(int fd) {
  if (static_cast<std::size_t>(fd) >= keptFds_.size())
    keptFds_.resize(std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, keptFds_.size() * 2));
  return keptFds_[static_cast<std::size_t>(fd)];
}

bool EpollPollSet::WatchKept(int fd, KeptFd& kept) {
  uint32_t wanted = 0;
  for (const pollfd* entry : kept.entries)
    wanted |= static_cast<uint16_t>(entry->events) & epoll_poll::kAskable;
  if (kept.entries.empty()) {
    // Fails harmlessly when the descriptor was closed first (its registration went with its
    // file, or fires once at most under a key no longer in use).
    if (kept.key != 0) ::epoll_ctl(kept_, EPOLL_CTL_DEL, fd, nullptr);
    kept.key = 0;
    return true;
  }
  epoll_event event{};
  event.events = wanted | EPOLLONESHOT;
  if (kept.key != 0) {
    event.data.u64 = epoll_poll::Data(fd, kept.key);
    if (::epoll_ctl(kept_, EPOLL_CTL_MOD, fd, &event) == 0) return true;
    kept.key = 0;  // the descriptor names another file now, or none
  }
  if (++keptNextKey_ == 0) ++keptNextKey_;
  event.data.u64 = epoll_poll::Data(fd, keptNextKey_);
  int result = ::epoll_ctl(kept_, EPOLL_CTL_ADD, fd, &event);
  if (result != 0 && errno == EEXIST) result = ::epoll_ctl(kept_, EPOLL_CTL_MOD, fd, &event);
  if (result != 0) return false;
  kept.key = keptNextKey_;
  return true;
}

bool EpollPollSet::Keep(pollfd* entry) {
  if (!entry || entry->fd < 0 || kept_ < 0) return false;
  const std::lock_guard<std::mutex> lock(keptLock_);
  if (keptAt_.count(entry) != 0) return true;
  const int fd = entry->fd;
  KeptFd& kept = KeptOf(fd);
  kept.entries.push_back(entry);
  entry->revents = 0;
  if (!WatchKept(fd, kept)) {
    kept.entries.pop_back();
    if (!kept.entries.empty()) WatchKept(fd, kept);  // as before, if it can
    return false;
  }
  keptAt_.emplace(entry, fd);
  return true;
}

bool EpollPollSet::Release(pollfd* entry) {
  if (kept_ < 0) return false;
  const std::lock_guard<std::mutex> lock(keptLock_);
  const auto at = keptAt_.find(entry);
  if (at == keptAt_.end()) return false;
  const int fd = at->second;
  keptAt_.erase(at);
  KeptFd& kept = keptFds_[static_cast<std::size_t>(fd)];
  kept.entries.erase(std::find(kept.entries.begin(), kept.entries.end(), entry));
  WatchKept(fd, kept);
  return true;
}

std::size_t EpollPollSet::KeptEntries() const {
  const std::lock_guard<std::mutex> lock(keptLock_);
  return keptAt_.size();
}

void EpollPollSet::RenewKept() {
  for (const int fd : told_) {
    KeptFd& kept = keptFds_[static_cast<std::size_t>(fd)];
    kept.told = false;
    for (pollfd* entry : kept.entries) entry->revents = 0;
  }
  told_.clear();
  for (const int fd : toArm_) {
    KeptFd& kept = keptFds_[static_cast<std::size_t>(fd)];
    kept.toArm = false;
    // Armed again: what is still ready is reported at once.
    if (!kept.entries.empty()) WatchKept(fd, kept);
  }
  toArm_.clear();
}

int EpollPollSet::TakeKept(bool tell) {
  epoll_event events[epoll_poll::kKeptPerTake];
  const int got = ::epoll_wait(kept_, events, epoll_poll::kKeptPerTake, 0);
  int answered = 0;
  for (int i = 0; i < got; ++i) {
    const int fd = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
    const auto key = static_cast<uint32_t>(events[i].data.u64 >> 32);
    if (fd < 0 || static_cast<std::size_t>(fd) >= keptFds_.size()) continue;
    KeptFd& kept = keptFds_[static_cast<std::size_t>(fd)];
    if (kept.key != key) continue;  // the registration of a file the descriptor no longer names
    if (!kept.toArm) {
      kept.toArm = true;
      toArm_.push_back(fd);
    }
    FoundReady(fd, SlotOf(fd), events[i].events);
    if (!tell) continue;  // reported by the next call, which arms it again
    for (pollfd* entry : kept.entries) {
      const auto told = static_cast<uint16_t>(
          events[i].events & (static_cast<uint16_t>(entry->events) | epoll_poll::kAlwaysTold));
      if (told == 0) continue;
      entry->revents = static_cast<short>(told);
      ++answered;
    }
    if (!kept.told) {
      kept.told = true;
      told_.push_back(fd);
    }
  }
  return answered;
}

int EpollPollSet::PollWithoutEpoll(pollfd* fds, std::size_t count, int timeoutMs) {
  if (kept_ < 0) return ::poll(fds, count, timeoutMs);
  // The kept set's descriptor stands for the kept entries.
  thread_local std::vector<pollfd> all;
  all.assign(fds, fds + count);
  all.push_back(pollfd{kept_, POLLIN, 0});
  const int ready = ::poll(all.data(), all.size(), timeoutMs);
  if (ready < 0) return ready;
  for (std::size_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  if (all.back().revents == 0) return ready;
  const std::lock_guard<std::mutex> lock(keptLock_);
  return ready - 1 + TakeKept(true);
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
  if (kept_ >= 0) {
    const std::lock_guard<std::mutex> lock(keptLock_);
    RenewKept();
  }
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
        return PollWithoutEpoll(fds, count, timeoutMs);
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
  bool keptReady = false;
  for (int i = 0; i < got; ++i) {
    if (Slot* slot = Fired(events[i], keptReady)) {
      slot->ready = static_cast<uint16_t>(events[i].events);
      slot->readyIn = call;
    }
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
  if (keptReady) {
    const std::lock_guard<std::mutex> lock(keptLock_);
    answered += TakeKept(true);
  }
  return answered;
}

EpollPollSet::Slot* EpollPollSet::Fired(const epoll_event& event, bool& keptReady) {
  if (event.data.u64 == epoll_poll::kKeptMark) {
    keptReady = true;
    return nullptr;
  }
  const int fd = static_cast<int>(static_cast<uint32_t>(event.data.u64));
  const auto key = static_cast<uint32_t>(event.data.u64 >> 32);
  if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size()) return nullptr;
  Slot& slot = slots_[static_cast<std::size_t>(fd)];
  if (slot.key != key) return nullptr;  // the registration of a file the fd no longer names
  slot.armed = false;                   // fired: armed again at the next call that asks
  FoundReady(fd, slot, event.events);
  return &slot;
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
    bool keptReady = false;
    for (int i = 0; i < got; ++i) Fired(events[i], keptReady);
    if (keptReady) {
      const std::lock_guard<std::mutex> lock(keptLock_);
      TakeKept(false);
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
    heard.guiThread = pthread_self();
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
  if (epoll_poll::KeptByGuiSet(source, fd)) return;
  if (const auto own = epoll_poll::OwnSourceAddPoll()) own(source, fd);
  epoll_poll::Heard(fd);
}

void g_source_remove_poll(GSource* source, GPollFD* fd) {
  if (epoll_poll::ReleasedByGuiSet(fd)) return;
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

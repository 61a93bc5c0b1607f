#pragma once
// The main loop's wait on its descriptors, kept in an epoll set.  Qt's event loop (on glib's)
// hands the kernel every descriptor it watches at each pass, and the kernel asks every socket
// whether it is ready: with a thousand hosts connected, each reply to one of them cost a
// thousand such questions.  Here the descriptors stay registered between passes, so a pass
// costs the kernel only what is ready, and the kernel hears of a descriptor again only when
// what is asked of it changes.  The GUI loop's socket notifiers are kept by the set itself
// (EpollPollSet::Keep), out of the array glib builds and walks at each pass; Qt's walk of its
// own notifiers when it dispatches stays, in memory and without a system call.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Answers poll() calls, as poll(2) would, from an epoll set kept across the calls.  Every
// registration fires once (EPOLLONESHOT) and is armed again at the next call that still asks
// for it: a descriptor closed while a duplicate of it stays open keeps its registration in the
// kernel, and it then fires at most once, for nothing, instead of at every call.  Descriptors
// epoll cannot watch (regular files, directories, devices such as /dev/null) are ready at once
// for reading and writing, as poll says of them, and never for anything else: asked only for
// POLLPRI, or for nothing, such a descriptor lets the call sleep, as poll(2) does.
//
// A registration belongs to the file a descriptor named when it was made.  A descriptor closed
// and opened again between two calls, as another file, still asked for alike, would keep the
// old file's registration, and the new one would never be reported: whoever knows that a
// descriptor was given up or taken says so (Renewed), and every registration is checked
// against its descriptor's file at least every kCheckAllMs besides (one epoll_ctl each).
// Its calls one thread at a time (Keep and Release from any); not copyable.
class EpollPollSet {
 public:
  EpollPollSet();
  ~EpollPollSet();
  EpollPollSet(const EpollPollSet&) = delete;
  EpollPollSet& operator=(const EpollPollSet&) = delete;

  // False when the kernel gave no epoll set (Poll then passes each call to poll(2)).
  bool Valid() const { return epoll_ >= 0; }

  // poll(2): sets each entry's revents, and returns how many entries have any, 0 when the
  // timeout (ms, negative: none) passed, or -1 with errno (EINTR when a signal came).
  int Poll(pollfd* fds, std::size_t count, int timeoutMs);

  // `fd` may name another file at the next call than at the last: that call checks its
  // registration.
  void Renewed(int fd);

  // The descriptors found readable (or hung up) since the last take, in the order found: those
  // this set's calls reported, and those whose armed registration became so since the last
  // call (one epoll_wait that does not wait; what it finds is reported again at the next
  // call).  False when the set could
  // not tell (a call fell back to poll(2) since the last take): then any may be.
  bool TakeReadable(std::vector<int>& out);

  // How often every registration is checked against its descriptor's file, ms.
  static constexpr int kCheckAllMs = 500;

  // Entries the set keeps between calls, so a caller need not pass them at every call: the
  // loop's socket notifiers, thousands of idle hosts, cost a call what became ready of them,
  // not one walk each.  Keep: from now on each call also answers `entry` (its revents, set by
  // the call that finds it ready and cleared by the next; counted in the call's result), which
  // must stay where it is until Release; false when epoll cannot watch its descriptor (the
  // caller then passes it in its arrays as before).  Release: forgets it; false when it was not
  // kept.  An entry's events are read when it is kept.  Any thread; entries kept and released
  // on the thread that calls Poll are answered from the next call on.
  bool Keep(pollfd* entry);
  bool Release(pollfd* entry);
  std::size_t KeptEntries() const;

  // Descriptors registered now, and calls answered so far, for tests.
  std::size_t Registered() const { return registered_.size(); }
  uint64_t Calls() const { return call_; }

 private:
  struct Slot {
    uint64_t askedIn = 0;      // the call whose entries asked for it last
    uint64_t readyIn = 0;      // the call in which `ready` was found
    uint32_t asked = 0;        // events asked for in that call, of every entry of the descriptor
    uint32_t watching = 0;     // events of its registration
    uint32_t key = 0;          // of its registration, told in the events; 0: not registered
    bool armed = false;        // its registration has not fired since it was last armed
    bool unwatchable = false;  // epoll refused it: ready at once, as poll says
    bool listed = false;       // in registered_
    bool readable = false;     // in readable_
    uint16_t ready = 0;        // what was found ready in `readyIn`
  };

  Slot& SlotOf(int fd);
  // Makes `fd`'s registration watch what it was asked for in this call, armed; false when
  // epoll failed for want of memory or watches (the call is then left to poll(2)).
  bool Arm(int fd, Slot& slot);
  void Unregister(int fd);
  void Listed(int fd, Slot& slot);  // puts it in registered_ once

  int epoll_ = -1;
  uint64_t call_ = 0;            // counts the calls
  uint32_t nextKey_ = 0;         // the last key given to a registration
  int64_t nextCheckAllMs_ = 0;   // monotonic time of the next check of every registration
  std::vector<Slot> slots_;      // by descriptor
  std::vector<int> registered_;  // descriptors registered (or refused by epoll) once asked
  std::vector<int> stillAsked_;  // scratch of one call
  std::vector<int> readable_;    // found readable since the last TakeReadable
  bool fellBack_ = false;        // a call was left to poll(2) since the last TakeReadable
  void FoundReady(int fd, Slot& slot, uint32_t events);
  // One event of the main set's wait: the kept set's own sets `keptReady`; a registration of
  // the descriptor's file now is disarmed, noted readable where it is, and its slot returned;
  // null otherwise.
  Slot* Fired(const struct epoll_event& event, bool& keptReady);

  // Kept entries are watched in an epoll set of their own (kept_), itself watched by epoll_:
  // a descriptor may be both kept and passed in an array, and one epoll set holds one
  // registration of a descriptor.  Each registration fires once and is armed again by the next
  // call (as above: a registration left behind by a closed descriptor fires at most once).
  struct KeptFd {
    std::vector<pollfd*> entries;
    uint32_t key = 0;    // of its registration; 0: none
    bool toArm = false;  // in toArm_
    bool told = false;   // in told_
  };
  KeptFd& KeptOf(int fd);
  // Makes `fd`'s registration watch what its kept entries ask, armed (none when it has none);
  // false when epoll refused it.
  bool WatchKept(int fd, KeptFd& kept);
  // Clears what the last call told the kept entries, arms what fired again; under keptLock_.
  void RenewKept();
  // Takes what became ready of the kept descriptors; with `tell`, into their entries' revents.
  // The entries answered; under keptLock_.
  int TakeKept(bool tell);
  int PollWithoutEpoll(pollfd* fds, std::size_t count, int timeoutMs);

  int kept_ = -1;
  mutable std::mutex keptLock_;
  std::vector<KeptFd> keptFds_;                    // by descriptor
  std::unordered_map<const pollfd*, int> keptAt_;  // each kept entry's descriptor
  uint32_t keptNextKey_ = 0;
  std::vector<int> toArm_;  // kept descriptors whose registration fired
  std::vector<int> told_;   // kept descriptors whose entries the last call told
};

// Makes the GUI thread's glib main loop wait through one EpollPollSet, when Qt runs its event
// loop on glib (a no-op under Qt's own loop, QT_NO_GLIB).  True when it did.  Call once, from
// the GUI thread, after the application object exists.
//
// Qt's socket notifiers and GStreamer's bus watches join and leave the loop's list through
// glib's g_source_add_poll and g_source_remove_poll (and g_main_context_add_poll and
// g_main_context_remove_poll): this file defines those four.  An entry that a source attached
// to the GUI thread's context adds on that thread is kept by the set (EpollPollSet::Keep) and
// never reaches glib's list; the others go to glib's own call, and the set is told which
// descriptor came or went (EpollPollSet::Renewed), so a descriptor given up and taken again
// within one pass of the loop is watched as its new file at once.  What glib adds by
// itself (a source attached with its descriptors) waits for the set's check of every
// registration.  Where glib's own of one of them cannot be found, that call does nothing and
// the loop keeps glib's own wait (one line on standard error says so).
//
// What those calls touch lives until the process ends: Qt's and GStreamer's threads make them
// while exit destroys the program's static objects.
bool WaitThroughEpoll();

// The names of glib's own functions behind the four calls above.
inline constexpr const char* kGlibListCalls[] = {"g_source_add_poll", "g_source_remove_poll",
                                                 "g_main_context_add_poll",
                                                 "g_main_context_remove_poll"};
// The line WaitThroughEpoll says when `find` (a look-up by name, as dlsym's) does not find
// each of kGlibListCalls, naming those it does not; empty when it finds them all.
std::string GlibCallsMissingLine(void* (*find)(const char* name));

// The descriptors the GUI thread's loop found readable since the last call
// (EpollPollSet::TakeReadable), for a look at what came that costs what came, not what is
// watched.  False when the loop does not wait through a set, or could not tell: then any
// descriptor may be.  GUI thread only.
bool LoopReadableSince(std::vector<int>& out);

// Whether the GUI thread's loop waits through an epoll set (WaitThroughEpoll did it).
bool LoopWaitsThroughEpoll();

// Runs `look` each time the GUI thread's loop wakes from its wait through the set, before glib
// dispatches anything of that pass (it must not run the loop, nor add or remove descriptors).
// One look at a time: a later call replaces it; an empty one ends it.  GUI thread only.
void LookAfterEachWait(std::function<void()> look);

// Descriptors whose entries joined or left the loop's list through the four calls above, since
// the program started; for tests.
uint64_t LoopListChangesHeard();

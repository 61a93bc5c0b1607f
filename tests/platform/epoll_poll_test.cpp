// The main loop's wait through an epoll set answers as poll(2) does: what is ready, on every
// entry of a descriptor, again while it stays ready, never for a file a descriptor no longer
// names, and a descriptor closed and opened again as another file is watched as that file.
// Over real socket pairs, files and event descriptors.
#include "platform/epoll_poll.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/pump_within.h"
#include "poll_until.h"

namespace epoll_poll_test {

constexpr int kWaitMs = 10000;  // for what must come; what must not is asked with timeout 0
// Past the period of the set's check of every registration, for a loaded machine to reach it.
constexpr int kCheckMarginMs = 500;

// A connected pair of non-blocking stream sockets, closed at the end.
struct Pair {
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = fds[0];
      peer = fds[1];
    }
  }
  ~Pair() {
    if (ours >= 0) ::close(ours);
    if (peer >= 0) ::close(peer);
  }
  // False when the peer's end is gone.
  bool Send(const char* text) const {
    return ::send(peer, text, strlen(text), MSG_NOSIGNAL) == static_cast<ssize_t>(strlen(text));
  }
  void Drain() const {
    char buffer[256];
    while (::read(ours, buffer, sizeof buffer) > 0) {
    }
  }
  int ours = -1, peer = -1;
};

// Asks the set about `entries` without waiting, and expects each entry's answer to be poll's.
void ExpectAsPoll(EpollPollSet& set, const pollfd* entries, int count, const char* when) {
  std::vector<pollfd> ours(entries, entries + count), theirs(entries, entries + count);
  const int pollSaid = ::poll(theirs.data(), count, 0);
  EXPECT_EQ(set.Poll(ours.data(), count, 0), pollSaid) << when;
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(ours[i].revents, theirs[i].revents) << when << ", entry " << i;
}

// Asks the set about one descriptor until it says `wanted` of it, for up to `limitMs`; what it
// said last.
short PollUntil(EpollPollSet& set, int fd, short events, short wanted, int limitMs = kWaitMs) {
  QElapsedTimer waited;
  waited.start();
  pollfd entry{fd, events, 0};
  while (waited.elapsed() < limitMs) {
    if (set.Poll(&entry, 1, 100) < 0) return -1;
    if (entry.revents & wanted) break;
  }
  return entry.revents;
}

TEST(EpollPoll, SaysWhatIsReadyOnEveryEntryAndAgainWhileItStaysReady) {
  EpollPollSet set;
  ASSERT_TRUE(set.Valid());
  Pair pair;
  ASSERT_GE(pair.ours, 0);
  // The same descriptor twice, as a read and a write notifier of one socket ask for it.
  pollfd entries[2] = {{pair.ours, POLLIN, 0}, {pair.ours, POLLOUT, 0}};
  ExpectAsPoll(set, entries, 2, "nothing came");
  EXPECT_EQ(set.Registered(), 1u);

  entries[1].events = 0;  // the write notifier is off: only the read one asks
  ExpectAsPoll(set, entries, 2, "write notifier off");
  ASSERT_TRUE(pair.Send("x"));
  EXPECT_EQ(set.Poll(entries, 2, kWaitMs), 1);
  EXPECT_EQ(entries[0].revents, POLLIN);
  EXPECT_EQ(entries[1].revents, 0);
  // Left unread, it is said again at every call; once read, no more.
  for (const char* when : {"unread", "still unread"}) ExpectAsPoll(set, entries, 2, when);
  pair.Drain();
  ExpectAsPoll(set, entries, 2, "read");

  // The peer's end: the read entry hears it, the one that asks for nothing the hang-up.
  ::close(pair.peer);
  pair.peer = -1;
  EXPECT_EQ(PollUntil(set, pair.ours, POLLIN, POLLIN), POLLIN | POLLHUP);
  ExpectAsPoll(set, entries, 2, "peer gone");

  // Not asked any more: its registration goes.
  EXPECT_EQ(set.Poll(nullptr, 0, 0), 0);
  EXPECT_EQ(set.Registered(), 0u);
}

TEST(EpollPoll, FilesAreReadyAtOnceAndADescriptorNotOpenIsInvalid) {
  EpollPollSet set;
  QTemporaryDir dir;
  const int file =
      ::open(QFile::encodeName(dir.filePath("f")).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  Pair pair;
  const int closed = ::dup(file);  // a number no descriptor has
  ::close(closed);
  pollfd entries[3] = {{file, POLLIN | POLLOUT, 0}, {closed, POLLIN, 0}, {pair.ours, POLLIN, 0}};
  // Each call says it again, without waiting out the timeout.
  for (int call = 0; call < 2; ++call) {
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(set.Poll(entries, 3, kWaitMs), 2) << call;
    EXPECT_LT(took.elapsed(), kWaitMs / 2) << call;
    EXPECT_EQ(entries[0].revents, POLLIN | POLLOUT) << call;
    EXPECT_EQ(entries[1].revents, POLLNVAL) << call;
    EXPECT_EQ(entries[2].revents, 0) << call;
  }
  ::close(file);
}

// A descriptor epoll cannot watch (a regular file, a directory, a device with no wait of its
// own), asked for one thing: answered as poll(2) answers it, and where poll says nothing of
// it, the call sleeps out its timeout as poll does instead of returning at once.
enum class Unwatchable { File, Directory, NullDevice };

struct UnwatchableCase {
  const char* name;
  Unwatchable what;
  short events;
};

void PrintTo(const UnwatchableCase& c, std::ostream* os) {
  *os << c.name;
}

const UnwatchableCase kUnwatchableCases[] = {
    {"FileAskedForReading", Unwatchable::File, POLLIN},
    {"FileAskedForPriorityOnly", Unwatchable::File, POLLPRI},
    {"FileAskedForNothing", Unwatchable::File, 0},
    {"DirectoryAskedForReadingAndPriority", Unwatchable::Directory, POLLIN | POLLPRI},
    {"DirectoryAskedForPriorityOnly", Unwatchable::Directory, POLLPRI},
    {"NullDeviceAskedForWriting", Unwatchable::NullDevice, POLLOUT},
    {"NullDeviceAskedForPriorityOnly", Unwatchable::NullDevice, POLLPRI},
    {"NullDeviceAskedForNothing", Unwatchable::NullDevice, 0},
};

class UnwatchableAsPoll : public ::testing::TestWithParam<UnwatchableCase> {};

TEST_P(UnwatchableAsPoll, AnswersAsPollAndSleepsWherePollSleeps) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = QFile::encodeName(dir.path());
  int fd = -1;
  switch (GetParam().what) {
    case Unwatchable::File:
      fd = ::open((folder + "/f").constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
      break;
    case Unwatchable::Directory:
      fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      break;
    case Unwatchable::NullDevice:
      fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      break;
  }
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EpollPollSet set;
  const pollfd entry{fd, GetParam().events, 0};
  for (const char* when : {"first call", "second call"}) ExpectAsPoll(set, &entry, 1, when);

  pollfd theirs = entry;
  if (::poll(&theirs, 1, 0) == 0) {
    // Each call waits out its timeout (or up to the set's check of every registration):
    // a few calls in the time, where answering at once made tens of thousands.
    constexpr int kTimeoutMs = 100, kForMs = 300;
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kForMs) {
      pollfd ours = entry;
      ASSERT_EQ(set.Poll(&ours, 1, kTimeoutMs), 0);
      EXPECT_EQ(ours.revents, 0);
      ++calls;
    }
    EXPECT_LE(calls, kForMs / kTimeoutMs + 3);
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(EpollPoll, UnwatchableAsPoll, ::testing::ValuesIn(kUnwatchableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A descriptor closed and opened again as another socket between two calls that both ask for
// it, with the old socket still open through a duplicate (its registration then stays in the
// kernel) or gone with it; told or not that the descriptor was renewed.
struct ReuseCase {
  const char* name;
  bool duplicateKept;
  bool told;
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << c.name;
}

class Reuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(Reuse, TheNewSocketIsWatchedAndTheOldOneNoLongerSaid) {
  EpollPollSet set;
  Pair old, fresh;
  const int fd = old.ours;
  pollfd entry{fd, POLLIN, 0};
  EXPECT_EQ(set.Poll(&entry, 1, 0), 0);  // registered, nothing ready

  const int duplicate = GetParam().duplicateKept ? ::dup(old.ours) : -1;
  // The same number, another socket.
  ASSERT_EQ(::dup2(fresh.ours, fd), fd);
  ::close(fresh.ours);
  fresh.ours = fd;
  old.ours = -1;
  if (GetParam().told) set.Renewed(fd);
  // The old socket becomes readable (where it is still open): it may be said once of the
  // descriptor, never again.
  old.Send("old");
  int saidOfOld = 0;
  for (int call = 0; call < 5; ++call) {
    if (set.Poll(&entry, 1, 0) > 0) ++saidOfOld;
  }
  EXPECT_LE(saidOfOld, 1);
  // The new socket's bytes are said: told, at the first call; else at the set's next check
  // of every registration, which comes within its period (the margin is for a loaded machine).
  ASSERT_TRUE(fresh.Send("new"));
  if (GetParam().told) {
    EXPECT_EQ(set.Poll(&entry, 1, 0), 1);
    EXPECT_EQ(entry.revents, POLLIN);
  } else {
    EXPECT_EQ(
        PollUntil(set, fd, POLLIN, POLLIN, EpollPollSet::kCheckAllMs + kCheckMarginMs) & POLLIN,
        POLLIN)
        << "not said within " << EpollPollSet::kCheckAllMs + kCheckMarginMs << " ms";
  }
  char got[8] = {};
  EXPECT_EQ(::read(fd, got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  EXPECT_EQ(set.Poll(&entry, 1, 0), 0);
  if (duplicate >= 0) ::close(duplicate);
}

INSTANTIATE_TEST_SUITE_P(EpollPoll, Reuse,
                         ::testing::Values(ReuseCase{"DuplicateKeptTold", true, true},
                                           ReuseCase{"DuplicateKeptNotTold", true, false},
                                           ReuseCase{"GoneTold", false, true},
                                           ReuseCase{"GoneNotTold", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EpollPoll, AWaitEndsWhenAnotherThreadWakesIt) {
  EpollPollSet set;
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  std::atomic<bool> polling{false};
  std::thread waker([wake, &polling] {
    // Once the set has been asked: most often the write then finds it waiting.
    while (!polling) std::this_thread::yield();
    const uint64_t one = 1;
    EXPECT_EQ(::write(wake, &one, sizeof one), 8);
  });
  pollfd entry{wake, POLLIN, 0};
  EXPECT_EQ(set.Poll(&entry, 1, 0), 0);  // registered, nothing yet
  polling = true;
  EXPECT_EQ(PollUntil(set, wake, POLLIN, POLLIN), POLLIN);
  waker.join();
  ::close(wake);
}

// The program's application object (the test run's own) waits through the set, and hears a
// socket notifier that leaves and one that comes on the same descriptor within one pass, each
// then reporting its own socket.
TEST(EpollPoll, TheApplicationLoopWaitsThroughItAndHearsNotifiersComeAndGo) {
  ASSERT_TRUE(WaitThroughEpoll());
  EXPECT_NE(g_main_context_get_poll_func(g_main_context_default()), g_poll);

  Pair old, fresh;
  const int fd = old.ours;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  int oldReads = 0;
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
    ++oldReads;
    old.Drain();
  });
  ASSERT_TRUE(old.Send("old"));
  ASSERT_TRUE(PumpWithin([&] { return oldReads > 0; }, kWaitMs));

  // In one pass: the notifier goes, its socket closes, another takes its number and a new
  // notifier comes.
  const uint64_t heardBefore = LoopListChangesHeard();
  notifier.reset();
  ASSERT_EQ(::dup2(fresh.ours, fd), fd);
  ::close(fresh.ours);
  fresh.ours = fd;
  old.ours = -1;
  notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  EXPECT_GE(LoopListChangesHeard(), heardBefore + 2);
  QByteArray got;
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, n);
  });
  ASSERT_TRUE(fresh.Send("new"));
  EXPECT_TRUE(PumpWithin([&] { return !got.isEmpty(); }, kWaitMs));
  EXPECT_EQ(got, "new");
}

// A glib whose own of one of the four list calls cannot be found: the loop keeps glib's wait,
// and one line names what is missing.
TEST(EpollPoll, AGlibCallNotFoundIsSaidInOneLineNamingIt) {
  static const char found = 0;
  const auto findsAll = [](const char*) -> void* { return const_cast<char*>(&found); };
  EXPECT_EQ(GlibCallsMissingLine(findsAll), "");
  const auto lacksRemove = [](const char* name) -> void* {
    return std::strcmp(name, "g_source_remove_poll") == 0 ? nullptr : const_cast<char*>(&found);
  };
  const std::string line = GlibCallsMissingLine(lacksRemove);
  EXPECT_EQ(line.find("zebl-display: glib's own g_source_remove_poll not found"), 0u) << line;
  EXPECT_EQ(line.find("g_source_add_poll"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_EQ(line.back(), '\n');
  const auto findsNone = [](const char*) -> void* { return nullptr; };
  const std::string none = GlibCallsMissingLine(findsNone);
  for (const char* name : kGlibListCalls)
    EXPECT_NE(none.find(name), std::string::npos) << name << ": " << none;
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1) << none;
}

// Exit while another thread changes glib's list, as Qt's and GStreamer's threads may while exit
// destroys the program's static objects.  The child (the test below, run alone) waits through
// the set as the display does, starts a thread that adds and removes a descriptor of a context
// of its own in a loop, and calls exit; its last static object to go holds exit up until the
// thread has changed the list thousands of times more, as a flush at exit may.  Whatever the
// list changes touch must still be there: under the address sanitizer a write into freed
// memory ends the child with a report and a failure status.
namespace exit_churn {

std::atomic<uint64_t> changes{0};
std::atomic<bool> exiting{false};

// Made before the program's ordinary static objects, so destroyed after them.
struct HeldLastAtExit {
  ~HeldLastAtExit() {
    if (!exiting) return;
    const uint64_t before = changes;
    QElapsedTimer waited;
    waited.start();
    while (changes < before + 5000 && waited.elapsed() < 5000) std::this_thread::yield();
  }
};
__attribute__((init_priority(101))) HeldLastAtExit heldLastAtExit;

}  // namespace exit_churn

TEST(EpollPollExit, DISABLED_ChildExitsWhileAThreadChangesTheList) {
  ASSERT_TRUE(WaitThroughEpoll());
  // Reachable until the process ends, as the thread uses them through exit.
  static GMainContext* const context = g_main_context_new();
  static GPollFD entry{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), G_IO_IN, 0};
  ASSERT_GE(entry.fd, 0);
  const uint64_t heardBefore = LoopListChangesHeard();
  std::thread([] {
    for (;;) {
      g_main_context_add_poll(context, &entry, G_PRIORITY_DEFAULT);
      g_main_context_remove_poll(context, &entry);
      ++exit_churn::changes;
    }
  }).detach();
  ASSERT_TRUE(test_wait::PollUntil(
      kWaitMs, [] { return exit_churn::changes > 100; }, 1));
  ASSERT_GT(LoopListChangesHeard(), heardBefore);  // the set hears them
  exit_churn::exiting = true;
  std::printf("exiting while the list changes\n");
  std::fflush(stdout);
  std::exit(0);
}

TEST(EpollPollExit, ListChangesFromAnotherThreadDuringExitReportNothing) {
  QTemporaryDir working;
  ASSERT_TRUE(working.isValid());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  // Its own folder: earlier tests may leave this process in folders they have removed.
  child.setWorkingDirectory(working.path());
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests",
               "--gtest_filter=EpollPollExit.DISABLED_ChildExitsWhileAThreadChangesTheList"});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not end";
  const QByteArray output = child.readAll();
  EXPECT_TRUE(output.contains("exiting while the list changes")) << output.toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains("Sanitizer")) << output.toStdString();
}

}  // namespace epoll_poll_test

namespace epoll_poll_test {

// What became readable is told at the next take: what a call reported, and what became so
// since (found by the take itself, and reported again at the next call); a descriptor that
// stays idle, or was read meanwhile, is not.
TEST(EpollReadable, TellsWhatBecameReadableOnly) {
  EpollPollSet set;
  ASSERT_TRUE(set.Valid());
  Pair idle, first, second;
  pollfd entries[] = {{idle.ours, POLLIN, 0}, {first.ours, POLLIN, 0}, {second.ours, POLLIN, 0}};
  std::vector<int> readable;
  ASSERT_EQ(set.Poll(entries, 3, 0), 0);
  ASSERT_TRUE(set.TakeReadable(readable));
  EXPECT_TRUE(readable.empty());

  ASSERT_TRUE(second.Send("b"));
  ASSERT_TRUE(first.Send("a"));
  ASSERT_GE(set.Poll(entries, 3, kWaitMs), 1);
  ASSERT_TRUE(set.TakeReadable(readable));
  EXPECT_TRUE(std::find(readable.begin(), readable.end(), second.ours) != readable.end());
  EXPECT_TRUE(std::find(readable.begin(), readable.end(), idle.ours) == readable.end());
  first.Drain();
  second.Drain();
  ASSERT_TRUE(set.TakeReadable(readable));
  EXPECT_TRUE(readable.empty()) << "told again once read";

  // Between two calls: found by the take, and still reported by the next call.
  ASSERT_EQ(set.Poll(entries, 3, 0), 0);
  ASSERT_TRUE(set.TakeReadable(readable));
  ASSERT_TRUE(first.Send("c"));
  ASSERT_TRUE(set.TakeReadable(readable));
  EXPECT_EQ(readable, std::vector<int>{first.ours});
  EXPECT_EQ(set.Poll(entries, 3, 0), 1);
  EXPECT_EQ(entries[1].revents, POLLIN);
}

// Entries the set keeps are answered at every call without being passed: what is ready, on
// every entry of a descriptor, again while it stays ready, cleared once it is not, and never
// once they are released; an entry passed beside them is answered as before.
TEST(EpollKept, KeptEntriesAreAnsweredAsPollWouldWithoutBeingPassed) {
  EpollPollSet set;
  ASSERT_TRUE(set.Valid());
  Pair pair, other;
  ASSERT_GE(pair.ours, 0);
  ASSERT_GE(other.ours, 0);
  // A socket's read and write notifiers, kept.
  pollfd kept[2] = {{pair.ours, POLLIN, 0}, {pair.ours, POLLOUT, 0}};
  ASSERT_TRUE(set.Keep(&kept[0]));
  ASSERT_TRUE(set.Keep(&kept[1]));
  EXPECT_EQ(set.KeptEntries(), 2u);
  // One entry passed at each call, as glib's own wake-up descriptor is.
  pollfd passed{other.ours, POLLIN, 0};
  const auto told = [&] { return std::make_tuple(kept[0].revents, kept[1].revents); };
  const auto none = short{0};

  EXPECT_EQ(set.Poll(&passed, 1, 0), 1);
  EXPECT_EQ(told(), std::make_tuple(none, short{POLLOUT})) << "nothing came";
  ASSERT_TRUE(pair.Send("x"));
  for (const char* when : {"came", "still unread"}) {
    EXPECT_EQ(set.Poll(&passed, 1, 0), 2) << when;
    EXPECT_EQ(told(), std::make_tuple(short{POLLIN}, short{POLLOUT})) << when;
  }
  pair.Drain();
  EXPECT_EQ(set.Poll(&passed, 1, 0), 1);
  EXPECT_EQ(told(), std::make_tuple(none, short{POLLOUT})) << "read";

  ASSERT_TRUE(set.Release(&kept[1]));
  ASSERT_TRUE(other.Send("y"));
  EXPECT_EQ(set.Poll(&passed, 1, 0), 1);
  EXPECT_EQ(passed.revents, POLLIN);
  EXPECT_EQ(kept[0].revents, 0) << "write notifier released";

  ASSERT_TRUE(set.Release(&kept[0]));
  EXPECT_FALSE(set.Release(&kept[0]));
  EXPECT_EQ(set.KeptEntries(), 0u);
  kept[0].revents = 0;
  ASSERT_TRUE(pair.Send("z"));
  other.Drain();
  EXPECT_EQ(set.Poll(&passed, 1, 0), 0);
  EXPECT_EQ(kept[0].revents, 0) << "read notifier released";
}

// The entries glib hands the GUI loop's wait at the last pass (a poll function in front of the
// set's).
guint entriesPassed = 0;
GPollFunc setsPoll = nullptr;
gint CountingPoll(GPollFD* fds, guint count, gint timeoutMs) {
  entriesPassed = count;
  return setsPoll(fds, count, timeoutMs);
}

// The application loop's socket notifiers are kept by the set, out of the array glib builds
// and walks at each pass, and each still fires when its socket has something, and stops when
// it is disabled.
TEST(EpollKept, TheApplicationLoopsNotifiersStayOutOfGlibsArrayAndStillFire) {
  ASSERT_TRUE(WaitThroughEpoll());
  GMainContext* context = g_main_context_default();
  setsPoll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, CountingPoll);
  QCoreApplication::processEvents();
  const guint before = entriesPassed;

  constexpr int kNotifiers = 200;
  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  std::vector<int> reads(kNotifiers, 0);
  for (int i = 0; i < kNotifiers; ++i) {
    pairs.push_back(std::make_unique<Pair>());
    ASSERT_GE(pairs.back()->ours, 0);
    notifiers.push_back(
        std::make_unique<QSocketNotifier>(pairs.back()->ours, QSocketNotifier::Read));
    QObject::connect(notifiers.back().get(), &QSocketNotifier::activated, [&, i] {
      ++reads[static_cast<std::size_t>(i)];
      pairs[static_cast<std::size_t>(i)]->Drain();
    });
  }
  QCoreApplication::processEvents();
  EXPECT_LT(entriesPassed, before + kNotifiers / 2) << "before: " << before;

  for (const auto& pair : pairs) ASSERT_TRUE(pair->Send("x"));
  EXPECT_TRUE(PumpWithin(
      [&] { return std::all_of(reads.begin(), reads.end(), [](int n) { return n > 0; }); },
      kWaitMs));
  // Both ready before the same pass: a disabled notifier stays silent while the other fires.
  notifiers[0]->setEnabled(false);
  ASSERT_TRUE(pairs[0]->Send("y"));
  ASSERT_TRUE(pairs[1]->Send("y"));
  EXPECT_TRUE(PumpWithin([&] { return reads[1] > 1; }, kWaitMs));
  EXPECT_EQ(reads[0], 1);
  g_main_context_set_poll_func(context, setsPoll);
}

}  // namespace epoll_poll_test

// The display's window under real window managers (openbox, icewm) and under none, on Xvfb:
// every word that says the screen shows brings the window back from a user's minimise or
// another program's unmap (on top, borderless, at its place), and between words a minimise
// is left alone; a stored hide never maps the window; the "asking again" line is said once
// each time the manager does not act on the window; a host's hide while the manager is held
// stays; with no manager the window keeps itself above other programs' windows and below its
// own dialogs.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/keep_on_top.h"
#include "e2e_support.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

constexpr int kBackWide = 8, kBackHigh = 4;
const QRgb kBackColours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
const char kBackMain[] = "^ZEBL Display \\[Ver";
const char kBackSettings[] = "^ZEBL Display V";
const char kBackAskedAgain[] = "The window manager has not shown the window yet";
// How long a window left alone is watched for coming back by itself: longer than the
// display's one-second look after a showing, with room for a loaded machine.
constexpr int kLeftAloneMs = 2500;

// The test's own connection to the X server: what it asks is what the server holds.
class XServer {
 public:
  explicit XServer(const QString& display) {
    connection_ = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XServer() { xcb_disconnect(connection_); }
  bool ok() const { return root_ != 0; }

  // Whether the server answers a round trip within `limitMs`: not while another client (a
  // manager stopped in the middle of its work) holds it grabbed.
  bool AnswersWithin(int limitMs) {
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection_);
    xcb_flush(connection_);
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    for (int waited = 0;; waited += 10) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(connection_, cookie.sequence, &reply, &error)) {
        std::free(reply);
        std::free(error);
        return true;
      }
      if (waited >= limitMs) break;
      ::poll(&fd, 1, 10);
    }
    xcb_discard_reply(connection_, cookie.sequence);
    return false;
  }

  bool Viewable(uint32_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                        nullptr),
        &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // The window's place on the screen, or (-1, -1).
  QPoint Place(uint32_t window) {
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
  }
  // The root's children, bottom first.
  QList<uint32_t> Stacking() {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
    QList<uint32_t> order;
    if (!tree) return order;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) order << children[i];
    return order;
  }
  // A plain window of another program at (0, 0), `size` square, mapped; with `topmost`, it
  // asks a manager to keep it on top (_NET_WM_STATE_ABOVE), as the display does.
  uint32_t MapCoveringWindow(int size, bool topmost = false) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t white = screen->white_pixel;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, root_, 0, 0,
                      static_cast<uint16_t>(size), static_cast<uint16_t>(size), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &white);
    if (topmost) {
      const xcb_atom_t above = Atom("_NET_WM_STATE_ABOVE");
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_STATE"),
                          XCB_ATOM_ATOM, 32, 1, &above);
    }
    xcb_map_window(connection_, id);
    xcb_flush(connection_);
    return id;
  }
  // The root's child that holds `window` (itself, or a manager's frame around it); 0 if gone.
  uint32_t TopLevelOf(uint32_t window) {
    for (int depth = 0; depth < 8; ++depth) {
      std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr),
          &std::free);
      if (!tree) return 0;
      if (tree->parent == root_) return window;
      window = tree->parent;
    }
    return 0;
  }
  // Whether the window holding `upper` lies above the one holding `lower` among the root's
  // children (a manager's frames, or the windows themselves).
  bool Above(uint32_t upper, uint32_t lower) {
    const QList<uint32_t> order = Stacking();
    const qsizetype low = order.indexOf(TopLevelOf(lower));
    return low >= 0 && order.indexOf(TopLevelOf(upper)) > low;
  }
  // Counts the windows of process `pid` mapped on the screen from now on (SubstructureNotify
  // on the root: a window mapped there, or a manager's frame around one).
  void WatchMaps() {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    Sync();
  }
  // Events are looked at only here, so the process may be named after the watch began.
  int MapsSeen(qint64 pid) {
    pid_ = static_cast<uint32_t>(pid);
    TakeEvents();
    return maps_;
  }
  // The configure notices (moves, sizes, restacks) of the root's child `window` seen since
  // the watch began (WatchMaps), every event the server sent before this asking included.
  int ConfiguresSeen(uint32_t window) {
    Sync();
    TakeEvents();
    return configures_.value(window);
  }
  // The property `name` of `window` holds the atom `value`.
  bool PropertyHolds(uint32_t window, const char* name, const char* value) {
    const xcb_atom_t wanted = Atom(value);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, Atom(name), XCB_ATOM_ATOM, 0, 64),
            nullptr),
        &std::free);
    if (!property || property->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
  }

 private:
  void TakeEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const int type = event->response_type & 0x7F;
      if (type == XCB_MAP_NOTIFY && pid_ != 0 &&
          HoldsWindowOf(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, 3))
        ++maps_;
      if (type == XCB_CONFIGURE_NOTIFY)
        ++configures_[reinterpret_cast<xcb_configure_notify_event_t*>(event)->window];
      std::free(event);
    }
  }
  // Whether `window` or a window below it, `depth` levels down, carries the process id pid_.
  bool HoldsWindowOf(xcb_window_t window, int depth) {
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    if (property && xcb_get_property_value_length(property.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(property.get())) == pid_)
      return true;
    if (depth == 0) return false;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr),
        &std::free);
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (HoldsWindowOf(children[i], depth - 1)) return true;
    }
    return false;
  }
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  // A round trip: the server has carried out every request sent before it.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int maps_ = 0;
  uint32_t pid_ = 0;
  QHash<uint32_t, int> configures_;
};

// The property `name` of window `id` as xprop prints it; empty when unset.
QString WindowProperty(const QProcessEnvironment& env, const QString& id, const char* name) {
  QByteArray out;
  if (RunTool("xprop", {"-id", id, name}, env, &out) != 0) return QString();
  const QString line = QString::fromLatin1(out).trimmed();
  return line.contains("not found") || line.contains("no such atom") ? QString() : line;
}

// Starts the window manager `name` ("openbox" or "icewm") and waits until it has finished
// starting; empty when so, else what failed.
QString StartManager(Child& manager, const QString& name, const QProcessEnvironment& env,
                     const QString& folder) {
  if (name == "openbox") return StartOpenbox(manager, env, folder + "/openbox-ready");
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) return name + " is missing: run scripts/install-deps.sh";
  QProcessEnvironment own = env;
  own.insert("HOME", folder);  // no settings of the user's
  manager->setProcessEnvironment(own);
  manager->start(path, {});
  if (!manager->waitForStarted()) return name + " did not start";
  if (!PollUntil(kStartMs,
                 [&] {
                   return RunTool("wmctrl", {"-m"}, env) == 0 ||
                          manager->state() == QProcess::NotRunning;
                 }) ||
      manager->state() == QProcess::NotRunning)
    return name + " did not take the display: " + manager->readAllStandardError();
  return QString();
}

class WindowBack : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "wmctrl", "xprop", "openbox", "icewm"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty())
        ZEBL_SKIP_FOR_MISSING_TOOL(tool << " is missing: run scripts/install-deps.sh");
    }
    QString error;
    display_ = StartXvfb(xvfb_, &error, "1024x768x24");
    ASSERT_FALSE(display_.isEmpty()) << error.toStdString();
    env_ = XEnvironment(display_, runtime_.path());
    x_ = std::make_unique<XServer>(display_);
    ASSERT_TRUE(x_->ok()) << "no connection to " << display_.toStdString();
    port_ = FreePort();
  }

  // Starts the display with `extra` settings; with `shown`, waits until its window shows.
  // Its standard error goes to the file `errors_` where that is set.
  void StartDisplay(const QString& extra = QString(), bool shown = true) {
    QString error = MakeProgramFolder(bin_, dir_.path(), port_, kBackWide, kBackHigh, extra);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    error = WriteChangingPages(dir_.path(), kBackWide, kBackHigh, kBackColours);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    if (!errors_.isEmpty()) program_->setStandardErrorFile(errors_);
    ASSERT_TRUE(StartProgram(
        program_, dir_.path(), env_,
        errors_.isEmpty() ? QProcess::ForwardedChannels : QProcess::ForwardedOutputChannel));
    if (shown) {
      ASSERT_NO_FATAL_FAILURE(FindWindow());
    }
  }

  // The display's main window, once it exists.
  void FindWindow() {
    ASSERT_TRUE(PollUntil(kStartMs, [&] {
      QByteArray out;
      if (XdoTool(env_, {"search", "--name", kBackMain}, &out) == 0)
        window_ = QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts).value(0).trimmed();
      return !window_.isEmpty() || program_->state() != QProcess::Running;
    }));
    ASSERT_EQ(program_->state(), QProcess::Running) << "the display ended at its start";
    id_ = window_.toUInt();
    ASSERT_TRUE(WaitViewable(true)) << "the window never showed";
  }

  bool WaitViewable(bool viewable, int limitMs = kStartMs) {
    return PollUntil(limitMs, [&] { return x_->Viewable(id_) == viewable; });
  }

  // A host command by host-sim; its exit code.  host-sim ends as soon as the answer comes;
  // its longest wait is long, for a display under the sanitizers on a loaded machine.
  int Host(const QStringList& words) {
    QByteArray out;
    const int code =
        RunTool(bin_ + "/host-sim",
                QStringList{"--tcp", QString("127.0.0.1:%1").arg(port_), "--wait", "30000"} + words,
                env_, &out);
    if (code != 0) ADD_FAILURE() << words.join(' ').toStdString() << ": " << out.toStdString();
    return code;
  }

  // Holds the window manager still.  A manager stopped while it holds the server grabbed (as
  // it does while it takes a window in) would stop every other client with it, the display
  // too: then it is let go on and held again a moment later.
  bool HoldManager() {
    const auto pid = static_cast<pid_t>(manager_->processId());
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (::kill(pid, SIGSTOP) != 0) return false;
      if (x_->AnswersWithin(500)) return true;
      if (::kill(pid, SIGCONT) != 0) return false;
      if (!x_->AnswersWithin(kStartMs)) return false;
    }
    return false;
  }

  int AskedAgainLines() { return LogText(dir_.path()).count(kBackAskedAgain); }

  // The window on the screen as it was shown: on top, without a frame, at its place.
  void ExpectShownAsAsked(const std::string& after) {
    SCOPED_TRACE(after);
    EXPECT_TRUE(PollUntil(kStartMs, [&] {
      return WindowProperty(env_, window_, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE");
    })) << WindowProperty(env_, window_, "_NET_WM_STATE").toStdString();
    EXPECT_TRUE(PollUntil(kStartMs, [&] {
      return WindowProperty(env_, window_, "_NET_FRAME_EXTENTS").endsWith("= 0, 0, 0, 0");
    })) << WindowProperty(env_, window_, "_NET_FRAME_EXTENTS").toStdString();
    EXPECT_EQ(x_->Place(id_), QPoint(0, 0));
  }

  // Minimises the window (as a user does through the manager) or unmaps it (as another
  // program may), checks that it stays off the screen until a word comes, then says the
  // word `words` and checks that the window is back as it was shown.
  void DownThenBack(const char* how, const QStringList& words) {
    const std::string step = std::string(how) + ", then " + words.join(' ').toStdString();
    SCOPED_TRACE(step);
    ASSERT_EQ(XdoTool(env_, {how, window_}), 0);
    ASSERT_TRUE(WaitViewable(false)) << "the window did not go";
    if (std::string(how) == "windowminimize") {
      EXPECT_FALSE(WaitViewable(true, kLeftAloneMs)) << "came back with no word";
    }
    ASSERT_EQ(Host(words), 0);
    ASSERT_TRUE(WaitViewable(true)) << "not back after the word";
    ExpectShownAsAsked(step);
  }

  // Items 1 and the minimise half of the once-per-episode rule under manager `name`.
  void MinimisedOrUnmappedComesBackAtEachWord(const QString& name) {
    ASSERT_TRUE(StartManager(manager_, name, env_, managerDir_.path()).isEmpty());
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ExpectShownAsAsked("the start");
    // Each minimise comes right after the window came back, inside the look that follows a
    // showing: the look leaves it alone too.
    const struct {
      const char* how;
      QStringList words;
    } cases[] = {{"windowminimize", {"screen", "show"}}, {"windowminimize", {"start-display"}},
                 {"windowminimize", {"power", "on"}},    {"windowminimize", {"message-count", "0"}},
                 {"windowunmap", {"screen", "show"}},    {"windowunmap", {"start-display"}}};
    for (const auto& c : cases) {
      ASSERT_NO_FATAL_FAILURE(DownThenBack(c.how, c.words));
      // A minimised window is the manager's doing: nothing is asked again.  (A window another
      // program unmapped inside the look after a showing is a window the manager let go, and
      // is asked for again.)
      if (std::string(c.how) == "windowminimize") {
        EXPECT_EQ(AskedAgainLines(), 0) << LogText(dir_.path()).toStdString();
      }
    }
  }

  // A stored hide: the window is never mapped, until a host's show.
  void StoredHideNeverMapped(const QString& name) {
    if (!name.isEmpty()) {
      ASSERT_TRUE(StartManager(manager_, name, env_, managerDir_.path()).isEmpty());
    }
    x_->WatchMaps();
    ASSERT_NO_FATAL_FAILURE(StartDisplay("MainFormHide=1\r\n", false));
    const qint64 pid = program_->processId();
    // Looked at often: a manager's frame around a window that is hidden again goes soon.
    ASSERT_TRUE(Answers(port_, [&] {
      x_->MapsSeen(pid);
      return program_->state() != QProcess::Running;
    }));
    // The start-up's own decision comes half a second after the start.
    EXPECT_FALSE(PollUntil(kLeftAloneMs, [&] { return x_->MapsSeen(pid) > 0; }))
        << "a window was mapped at the start";
    ASSERT_EQ(Host({"screen", "show"}), 0);
    ASSERT_NO_FATAL_FAILURE(FindWindow()) << "the host's show did not show it";
    EXPECT_GT(x_->MapsSeen(pid), 0);
  }

  // Twice the manager is held while the window is hidden and shown again: the display asks
  // again and says so once each time.
  void OneLineEachTimeTheManagerDoesNotAct(const QString& name) {
    ASSERT_TRUE(StartManager(manager_, name, env_, managerDir_.path()).isEmpty());
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE("time " + std::to_string(time));
      ASSERT_TRUE(HoldManager()) << "the manager was never still without a grab";
      ASSERT_EQ(Host({"screen", "hide"}), 0);
      ASSERT_EQ(Host({"screen", "show"}), 0);
      const bool said = PollUntil(kStartMs, [&] { return AskedAgainLines() >= time; });
      ASSERT_EQ(::kill(static_cast<pid_t>(manager_->processId()), SIGCONT), 0);
      ASSERT_TRUE(said) << "not said: " << LogText(dir_.path()).toStdString();
      ASSERT_TRUE(WaitViewable(true)) << "never shown once the manager went on";
      ExpectShownAsAsked("the manager went on");
    }
    EXPECT_FALSE(PollUntil(kLeftAloneMs, [&] { return AskedAgainLines() > 2; }));
    EXPECT_EQ(AskedAgainLines(), 2) << LogText(dir_.path()).toStdString();
  }

  // Minimises the window through the manager, then brings it back with a host's show.
  void MinimiseThenShow() {
    ASSERT_EQ(XdoTool(env_, {"windowminimize", window_}), 0);
    ASSERT_TRUE(WaitViewable(false)) << "the window was not minimised";
    ASSERT_EQ(Host({"screen", "show"}), 0);
    ASSERT_TRUE(WaitViewable(true)) << "not back after the word";
  }

  const QString bin_ = QStringLiteral(ZEBL_BINARY_DIR);
  Child xvfb_, manager_, program_;
  QTemporaryDir dir_, runtime_, managerDir_;
  QString display_, window_, errors_;
  QProcessEnvironment env_;
  std::unique_ptr<XServer> x_;
  int port_ = 0;
  uint32_t id_ = 0;
};

TEST_F(WindowBack, OpenboxEveryShowingWordBringsBackAMinimisedOrUnmappedWindow) {
  MinimisedOrUnmappedComesBackAtEachWord("openbox");
}

TEST_F(WindowBack, IcewmEveryShowingWordBringsBackAMinimisedOrUnmappedWindow) {
  MinimisedOrUnmappedComesBackAtEachWord("icewm");
}

TEST_F(WindowBack, OpenboxAStoredHideIsNeverMapped) {
  StoredHideNeverMapped("openbox");
}

TEST_F(WindowBack, IcewmAStoredHideIsNeverMapped) {
  StoredHideNeverMapped("icewm");
}

TEST_F(WindowBack, NoManagerAStoredHideIsNeverMapped) {
  StoredHideNeverMapped(QString());
}

TEST_F(WindowBack, OpenboxOneLineEachTimeTheManagerDoesNotShowTheWindow) {
  OneLineEachTimeTheManagerDoesNotAct("openbox");
}

TEST_F(WindowBack, IcewmOneLineEachTimeTheManagerDoesNotShowTheWindow) {
  OneLineEachTimeTheManagerDoesNotAct("icewm");
}

// A host's hide while the manager is held, after the display began asking it again: the
// asking stops, so the hide stays once the manager goes on.
TEST_F(WindowBack, OpenboxAHideWhileTheManagerIsHeldStays) {
  ASSERT_TRUE(StartManager(manager_, "openbox", env_, managerDir_.path()).isEmpty());
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  ASSERT_TRUE(HoldManager()) << "the manager was never still without a grab";
  ASSERT_EQ(Host({"screen", "hide"}), 0);
  ASSERT_EQ(Host({"screen", "show"}), 0);
  const bool asking = PollUntil(kStartMs, [&] { return AskedAgainLines() == 1; });
  const int hidden = Host({"screen", "hide"});
  ASSERT_EQ(::kill(static_cast<pid_t>(manager_->processId()), SIGCONT), 0);
  ASSERT_TRUE(asking) << LogText(dir_.path()).toStdString();
  ASSERT_EQ(hidden, 0);
  EXPECT_FALSE(WaitViewable(true, kLeftAloneMs)) << "the hide was undone";
}

// No window manager: a window another program maps over the display's is covered by it again,
// each time; the display's own settings dialog stays above it and takes keys.
TEST_F(WindowBack, NoManagerTheWindowStaysAboveOtherProgramsAndBelowItsDialogs) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  const auto above = [&](uint32_t upper, uint32_t lower) {
    const QList<uint32_t> order = x_->Stacking();
    return order.indexOf(upper) > order.indexOf(lower) && order.indexOf(lower) >= 0;
  };
  for (int round = 0; round < 5; ++round) {
    const uint32_t other = x_->MapCoveringWindow(400);
    EXPECT_TRUE(PollUntil(kStartMs, [&] { return above(id_, other); }))
        << "round " << round << ": covered by another program's window";
  }
  ASSERT_EQ(XdoTool(env_, {"windowfocus", "--sync", window_}), 0);
  ASSERT_EQ(XdoTool(env_, {"key", "F3"}), 0);
  QStringList dialogs;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    dialogs = VisibleWindows(env_, {"--name", kBackSettings});
    return !dialogs.isEmpty();
  })) << "the settings dialog did not open";
  const uint32_t dialog = dialogs.first().trimmed().toUInt();
  const uint32_t other = x_->MapCoveringWindow(1000);
  EXPECT_TRUE(PollUntil(kStartMs, [&] { return above(id_, other) && above(dialog, id_); }))
      << "the dialog or the window is not where it belongs";
  // Usable: it takes its keys, and closes.
  ASSERT_EQ(XdoTool(env_, {"windowfocus", "--sync", dialogs.first().trimmed()}), 0);
  ASSERT_EQ(XdoTool(env_, {"key", "Escape"}), 0);
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    return VisibleWindows(env_, {"--name", kBackSettings}).isEmpty();
  })) << "the dialog took no key";
  EXPECT_TRUE(above(id_, other));
}

// Under a manager, a show word raises the window above another program's topmost window that
// covers it (both in the manager's layer of windows kept on top; the later one was above).
TEST_F(WindowBack, OpenboxAShowWordRaisesTheWindowAboveAnotherTopmostOne) {
  ASSERT_TRUE(StartManager(manager_, "openbox", env_, managerDir_.path()).isEmpty());
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  ExpectShownAsAsked("the start");
  const uint32_t other = x_->MapCoveringWindow(400, true);
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    return x_->PropertyHolds(other, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE") &&
           x_->Above(other, id_);
  })) << "the other topmost window never covered the display's";
  ASSERT_EQ(Host({"screen", "show"}), 0);
  EXPECT_TRUE(PollUntil(kStartMs, [&] { return x_->Above(id_, other); }))
      << "the show word left the window below the other";
}

// A window another program unmapped loses its stay-on-top state with the manager that lets it
// go: a show word writes it again before the window is mapped, so the manager (held here, so
// nothing else can give it) takes the window back on top at once.
TEST_F(WindowBack, OpenboxAShowWordWritesTheAboveStateBeforeTheMap) {
  ASSERT_TRUE(StartManager(manager_, "openbox", env_, managerDir_.path()).isEmpty());
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  ExpectShownAsAsked("the start");
  ASSERT_EQ(XdoTool(env_, {"windowunmap", window_}), 0);
  ASSERT_TRUE(WaitViewable(false)) << "the window did not go";
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    return !x_->PropertyHolds(id_, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
  })) << "the manager kept the window's state: nothing to write again";
  ASSERT_TRUE(HoldManager()) << "the manager was never still without a grab";
  ASSERT_EQ(Host({"screen", "show"}), 0);
  const bool written = PollUntil(
      kStartMs, [&] { return x_->PropertyHolds(id_, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); });
  ASSERT_EQ(::kill(static_cast<pid_t>(manager_->processId()), SIGCONT), 0);
  EXPECT_TRUE(written) << "mapped again without its stay-on-top state";
  ASSERT_TRUE(WaitViewable(true)) << "not back after the word";
  ExpectShownAsAsked("the manager went on");
}

// openbox tells a window of each start and minimise with a client message the toolkit does not
// act on, and the toolkit warns of it every time: that goes to the log once, never to
// standard error.
TEST_F(WindowBack, OpenboxTheManagersUnhandledMessageIsLoggedOnceAndNotOnStandardError) {
  ASSERT_TRUE(StartManager(manager_, "openbox", env_, managerDir_.path()).isEmpty());
  errors_ = runtime_.filePath("stderr.txt");
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  const auto logged = [&] { return LogText(dir_.path()).count("_KDE_WM_CHANGE_STATE"); };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(MinimiseThenShow());
  }
  EXPECT_TRUE(PollUntil(kStartMs, [&] { return logged() > 0; }))
      << "not in the log: " << LogText(dir_.path()).toStdString();
  // Its next occurrences, after the first was logged, are not logged.
  ASSERT_NO_FATAL_FAILURE(MinimiseThenShow());
  program_->terminate();
  ASSERT_TRUE(program_->waitForFinished(kStartMs));
  EXPECT_EQ(logged(), 1) << LogText(dir_.path()).toStdString();
  const QString err = ReadText(errors_);
  EXPECT_TRUE(err.contains("Open [OK]")) << "standard error was not caught: " << err.toStdString();
  EXPECT_FALSE(err.contains("_KDE_WM_CHANGE_STATE")) << err.toStdString();
}

// With no manager, two displays (two program folders) whose windows overlap each raise
// itself above the other a few times, then one lets the other be and says so once; a word
// that shows it again begins that anew.
TEST_F(WindowBack, NoManagerTwoOverlappingDisplaysStopRaisingEachOther) {
  x_->WatchMaps();
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  const uint32_t first = id_;
  QTemporaryDir secondDir, secondRuntime;
  Child second;
  const int secondPort = FreePort();
  QString error = MakeProgramFolder(bin_, secondDir.path(), secondPort, kBackWide, kBackHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  error = WriteChangingPages(secondDir.path(), kBackWide, kBackHigh, kBackColours);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_TRUE(StartProgram(second, secondDir.path(), XEnvironment(display_, secondRuntime.path())));
  uint32_t other = 0;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    QByteArray out;
    if (XdoTool(env_,
                {"search", "--pid", QString::number(second->processId()), "--name", kBackMain},
                &out) == 0)
      other = QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts).value(0).trimmed().toUInt();
    return (other != 0 && x_->Viewable(other)) || second->state() != QProcess::Running;
  })) << "the second display's window never showed";
  ASSERT_EQ(second->state(), QProcess::Running);
  const char kLetBe[] = "Another program keeps raising its window above the display's";
  const auto lines = [&] {
    return LogText(dir_.path()).count(kLetBe) + LogText(secondDir.path()).count(kLetBe);
  };
  const auto restacks = [&] { return x_->ConfiguresSeen(first) + x_->ConfiguresSeen(other); };
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return lines() > 0; }))
      << "still raising each other after " << restacks() << " configure notices";
  const int settled = restacks();
  // A few tries each, and the windows' own moves and sizes at their start.
  EXPECT_LE(settled, 2 * (kKeepOnTopTries + 1) + 8);
  // Watched for longer than a fight lasts, so the next raises begin one of their own.
  EXPECT_FALSE(PollUntil(kKeepOnTopFightMs + kLeftAloneMs, [&] { return restacks() > settled; }))
      << "went on raising each other: " << restacks() << " configure notices";
  ASSERT_EQ(lines(), 1);
  // A word that shows the display that let the other be: it raises itself above it again,
  // a few times, and one of the two says so once more.
  const bool firstLetBe = LogText(dir_.path()).count(kLetBe) == 1;
  QByteArray out;
  ASSERT_EQ(RunTool(bin_ + "/host-sim",
                    {"--tcp", QString("127.0.0.1:%1").arg(firstLetBe ? port_ : secondPort),
                     "screen", "show"},
                    env_, &out),
            0)
      << out.toStdString();
  EXPECT_TRUE(PollUntil(kStartMs, [&] { return lines() == 2; }))
      << "not raised again after the show: " << restacks() << " configure notices";
  const int again = restacks();
  EXPECT_GT(again, settled);
  EXPECT_LE(again, settled + 2 * (kKeepOnTopTries + 1));
  EXPECT_FALSE(PollUntil(kLeftAloneMs, [&] { return restacks() > again; }))
      << "went on raising each other: " << restacks() << " configure notices";
  EXPECT_EQ(lines(), 2);
  // Both still answer their hosts: neither is stuck.
  EXPECT_TRUE(Answers(port_, [&] { return program_->state() != QProcess::Running; }));
  EXPECT_TRUE(Answers(secondPort, [&] { return second->state() != QProcess::Running; }));
}

}  // namespace

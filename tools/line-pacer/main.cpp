// line-pacer: two pseudo-terminals joined as a serial line of a given speed would join them.
// Each direction carries at most baud / 10 bytes a second (8N1: a start bit, eight data
// bits, a stop bit), so a program on either end sees the pace of a real line, which a bare
// pseudo-terminal pair does not give.
//
//   line-pacer [--baud 115200]
// prints the two device paths on one line ("A B") and relays until it is ended (SIGTERM,
// SIGINT or its standard input closing).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

const char kUsage[] =
    "usage: line-pacer [--baud N]\n"
    "  Joins two new pseudo-terminals as a serial line of N baud would join them: each\n"
    "  direction carries at most N / 10 bytes a second (8N1: a start bit, eight data bits\n"
    "  and a stop bit a byte).  N defaults to 115200.\n"
    "  Prints the two device paths on one line (\"A B\"); a program opens A, the other B.\n"
    "  Relays until it gets SIGTERM or SIGINT or its standard input closes.\n"
    "  Exit status: 0 ended, 1 no pseudo-terminal, 2 wrong arguments.\n";

struct End {
  int master = -1;
  int slave = -1;  // held open so the line survives its user closing and reopening it
  std::string path;
};

bool OpenEnd(End& end) {
  char name[256] = {};
  if (openpty(&end.master, &end.slave, name, nullptr, nullptr) != 0) return false;
  termios raw{};
  tcgetattr(end.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(end.slave, TCSANOW, &raw);
  fcntl(end.master, F_SETFL, fcntl(end.master, F_GETFL) | O_NONBLOCK);
  end.path = name;
  return true;
}

// Bytes read from one end, waiting their turn on the line to the other.
struct Direction {
  End* from;
  End* to;
  std::deque<char> queue;
  double credit = 0;  // bytes the line could have carried since the last write
};

}  // namespace

int main(int argc, char** argv) {
  long baud = 115200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      baud = std::strtol(text, &end, 10);
      if (!*text || *end || errno != 0 || baud <= 0 || baud > 100000000) {
        std::fprintf(stderr, "line-pacer: --baud %s: not a number from 1 to 100000000\n", text);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--baud") == 0) {
      std::fputs("line-pacer: --baud needs a value\n", stderr);
      return 2;
    } else {
      std::fprintf(stderr, "line-pacer: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  const double bytesPerSecond = baud / 10.0;

  End a, b;
  if (!OpenEnd(a) || !OpenEnd(b)) {
    std::perror("openpty");
    return 1;
  }
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::printf("%s %s\n", a.path.c_str(), b.path.c_str());
  std::fflush(stdout);

  Direction dirs[2] = {{&a, &b, {}, 0}, {&b, &a, {}, 0}};
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  char buffer[4096];
  while (!g_stop) {
    pollfd fds[3] = {{a.master, POLLIN, 0}, {b.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, 3, 1);
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    for (Direction& d : dirs) {
      for (;;) {
        const ssize_t n = read(d.from->master, buffer, sizeof buffer);
        if (n <= 0) break;
        d.queue.insert(d.queue.end(), buffer, buffer + n);
      }
      if (d.queue.empty()) {
        d.credit = 0;  // an idle line saves no time for later
        continue;
      }
      d.credit += elapsed * bytesPerSecond;
      const size_t allowed = std::min(d.queue.size(), static_cast<size_t>(d.credit));
      if (allowed == 0) continue;
      std::string chunk(d.queue.begin(), d.queue.begin() + static_cast<long>(allowed));
      const ssize_t written = write(d.to->master, chunk.data(), chunk.size());
      if (written > 0) {
        d.queue.erase(d.queue.begin(), d.queue.begin() + written);
        d.credit -= static_cast<double>(written);
      }
    }
  }
  return 0;
}

#pragma once
// A host of the benchmarks on a plain blocking loopback socket, so each host can run on a
// thread of its own while the display runs in its own process.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "bench_measures.h"
#include "program_under_test.h"

namespace bench {

class BlockingHost {
 public:
  using Clock = std::chrono::steady_clock;

  BlockingHost() = default;
  BlockingHost(const BlockingHost&) = delete;
  BlockingHost& operator=(const BlockingHost&) = delete;
  ~BlockingHost() { Close(); }

  // Connects to the display on `port`, trying again while it is still starting (its server
  // not listening yet); false when it never listened within `waitMs`.
  bool Connect(int port, int waitMs) {
    const Clock::time_point start = Clock::now();
    while (MsSince(start) < waitMs) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
      }
      Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Ends the connection under a thread blocked on it: its send or read returns at once.
  void Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  // Ends the sending side only: what the display still answers can be read.
  void EndSending() { ::shutdown(fd_, SHUT_WR); }
  // The whole of `bytes`; send returns once the display has read enough of them to make room
  // for the rest.
  bool Send(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
      const ssize_t n =
          ::send(fd_, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += n;
    }
    return true;
  }
  // Reads whatever comes within `waitMs`: the bytes read, 0 when nothing came, -1 when the
  // connection ended.
  ssize_t Read(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return 0;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? n : -1;
  }
  // `count` whole plain frames, each read by the length in its header; empty when the link
  // closed or `waitMs` passed before they were all there.
  QByteArray ReceiveFrames(int count, int waitMs = kReplyWait) {
    const Clock::time_point start = Clock::now();
    return ReadWholeFrames(count, [&](QByteArray& got, qsizetype upTo) {
      const int left = waitMs - static_cast<int>(MsSince(start));
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::recv(
          fd_, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(upTo - got.size())), 0);
      if (n <= 0) return false;
      got.append(buffer, n);
      return true;
    });
  }

 private:
  int fd_ = -1;
};

}  // namespace bench

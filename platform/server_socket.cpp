#include "platform/server_socket.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/arrival_time.h"
#include "platform/connection_end.h"
#include "platform/descriptor_limit.h"
#include "platform/socket_tuning.h"

namespace {
// Reads of one client handled in a row before the others are let in.
constexpr int kReadsInARow = 4;
// How long after a client is freed the heap's free pages are handed back, ms.
constexpr int kTrimAfterMs = 200;
}  // namespace

namespace {

// The error that stands for "no descriptor may be spent on another host": accepting one would
// leave too few for the hosts connected.
constexpr int kKeptForConnected = -1;

// Why an accept failed, in the log's English.
QString AcceptFailureText(int error) {
  switch (error) {
    case kKeptForConnected:
      return QStringLiteral(
                 "too many open files (the descriptors left are kept for the hosts "
                 "connected: %1 of %2 open)")
          .arg(OpenDescriptorCount())
          .arg(static_cast<qulonglong>(DescriptorLimitNow()));
    case EMFILE:
      return QStringLiteral("too many open files");
    case ENFILE:
      return QStringLiteral("too many open files in the system");
    case ENOBUFS:
    case ENOMEM:
      return QStringLiteral("out of memory for sockets");
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

}  // namespace

TServerSocket::TServerSocket(QObject* parent)
    : QObject(parent),
      server_(new QTcpServer(this)),
      acceptRetry_(new QTimer(this)),
      trimDue_(new QTimer(this)) {
  unreadEnds_ = new UnreadEndWatch(
      this,
      [this] { return std::vector<QPointer<QAbstractSocket>>(clients_.begin(), clients_.end()); },
      [this](const QAbstractSocket& socket) {
        const auto* client = static_cast<const QTcpSocket*>(&socket);
        return std::find(readPosted_.begin(), readPosted_.end(), client) != readPosted_.end() ||
               (ReadsPutOff && ReadsPutOff(client));
      });
  acceptRetry_->setSingleShot(true);
  acceptRetry_->setInterval(kAcceptRetryMs);
  trimDue_->setSingleShot(true);
  trimDue_->setInterval(kTrimAfterMs);
  connect(trimDue_, &QTimer::timeout, [] { malloc_trim(0); });
  connect(acceptRetry_, &QTimer::timeout, this, &TServerSocket::ResumeAccepting);
}

TServerSocket::~TServerSocket() {
  delete acceptNotifier_;  // before the server closes the descriptor it watches
  for (auto& client : clients_) {
    if (client) client->disconnect(this);
  }
}

bool TServerSocket::Open() {
  if (server_->isListening()) return true;
  if (Port < 0 || Port > 65535) {
    openError_ = QStringLiteral("not a port from 0 to 65535");
    return false;
  }
  if (!server_->listen(QHostAddress::Any, static_cast<quint16>(Port))) {
    // The three an operator can act on, in plain words: another program holds the port, a
    // port below the unprivileged start (sysctl net.ipv4.ip_unprivileged_port_start) for a
    // user without CAP_NET_BIND_SERVICE, an address this machine does not have.
    switch (server_->serverError()) {
      case QAbstractSocket::AddressInUseError:
        openError_ = QStringLiteral("in use");
        break;
      case QAbstractSocket::SocketAccessError:
        openError_ = QStringLiteral("permission denied");
        break;
      case QAbstractSocket::SocketAddressNotAvailableError:
        openError_ = QStringLiteral("address not available");
        break;
      default:
        openError_ = server_->errorString();
        break;
    }
    return false;
  }
  openError_.clear();
  // QTcpServer takes an accept that fails for want of descriptors for a passing one once any
  // accept has found the queue empty, and tries again at every pass of the event loop: a core
  // spent, nothing said.  It only listens; the accepting is done here.
  server_->pauseAccepting();
  acceptNotifier_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
  connect(acceptNotifier_, &QSocketNotifier::activated, this, &TServerSocket::AcceptWaiting);
  return true;
}

bool TServerSocket::Close() {
  if (acceptNotifier_) {
    // Off before the server closes the descriptor it watches; freed later, as a connect
    // handler that closes the server runs inside the notifier's own signal.
    acceptNotifier_->setEnabled(false);
    acceptNotifier_->deleteLater();
    acceptNotifier_ = nullptr;
  }
  acceptRetry_->stop();
  pauseSaid_ = false;
  server_->close();
  const auto clients = clients_;
  for (const auto& client : clients) {
    if (client) client->abort();  // reports the departure through disconnected
  }
  return !server_->isListening();
}

bool TServerSocket::Active() const {
  return server_->isListening();
}

int32_t TServerSocket::ListeningPort() const {
  return server_->isListening() ? server_->serverPort() : Port;
}

int TServerSocket::ActiveConnections() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) {
    return c && c->state() == QAbstractSocket::ConnectedState;
  }));
}

void TServerSocket::KeepDescriptors(int perClient, int forOwner) {
  keptPerClient_ = std::max(perClient, 0);
  keptForOwner_ = std::max(forOwner, 0);
}

int TServerSocket::ClientsThatFit() const {
  const uint64_t limit = DescriptorLimitNow();
  if (limit == UINT64_MAX || limit > INT_MAX) return INT_MAX;
  const int64_t open = OpenDescriptorCount();
  if (open < 0) return INT_MAX;
  // The files of the clients connected may all be opened yet, less those open already; each
  // client taken brings its connection and its files.
  const int64_t connected = static_cast<int64_t>(clients_.size());
  const int64_t filesOpen = std::clamp<int64_t>(OpenFilesOfClients ? OpenFilesOfClients() : 0, 0,
                                                connected * keptPerClient_);
  const int64_t left =
      static_cast<int64_t>(limit) - open - keptForOwner_ - (connected * keptPerClient_ - filesOpen);
  return static_cast<int>(std::max<int64_t>(left / (kDescriptorsPerClient + keptPerClient_), 0));
}

bool TServerSocket::HostsWaiting() const {
  pollfd waiting{static_cast<int>(server_->socketDescriptor()), POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}

void TServerSocket::AcceptWaiting() {
  const QPointer<TServerSocket> alive(this);
  // The descriptors are counted once a pass, and each host taken spends one host's share of
  // what was left (its connection and its files): counted again only once that is spent, so
  // that the last host is taken or refused on a fresh count.
  int fit = 0;
  while (alive && acceptNotifier_ && acceptNotifier_->isEnabled()) {
    if (fit < 1) fit = ClientsThatFit();
    if (fit < 1) {
      // Nobody waiting: nothing to refuse yet; the next host to come is looked at then.
      if (!HostsWaiting()) {
        pauseSaid_ = false;
        return;
      }
      PauseAccepting(kKeptForConnected);
      return;
    }
    const int descriptor = ::accept4(static_cast<int>(server_->socketDescriptor()), nullptr,
                                     nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const int error = errno;
    if (descriptor >= 0) {
      if (fit != INT_MAX) --fit;
      Adopt(descriptor);  // its connect handler may close the server or free this object
      continue;
    }
    switch (error) {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        pauseSaid_ = false;  // every host waiting has been taken
        return;
      // A call cut short, or a host that left (or whose connection failed) before it was taken:
      // the next one may be there.
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case EPERM:
      case ENETDOWN:
      case ENETUNREACH:
      case EHOSTDOWN:
      case EHOSTUNREACH:
      case ENONET:
      case ENOPROTOOPT:
        continue;
      // Out of descriptors or memory, or a listening socket that no longer works: trying again
      // at once would fail the same way, as fast as the event loop turns.
      default:
        PauseAccepting(error);
        return;
    }
  }
}

void TServerSocket::Adopt(int descriptor) {
  auto* client = new QTcpSocket(this);
  if (!client->setSocketDescriptor(descriptor)) {
    ::close(descriptor);
    delete client;
    return;
  }
  TuneForFrames(*client);
  KeepAliveForVanishingPeers(*client);
  new ConnectionEndWatch(*client);
  clients_.emplace_back(client);
  clientOf_.insert_or_assign(client, client);
  clientByFd_.insert_or_assign(descriptor, client);
  fdOf_.insert_or_assign(client, descriptor);
  // Its segments carry the kernel's receive time: bytes of several hosts that wait together
  // take their places in the order they came.
  StampArrivals(descriptor);
  connect(client, &QTcpSocket::readyRead, this, [this, client] { HandleClientRead(client); });
  connect(client, &QTcpSocket::disconnected, this, [this, client] { HandleClientGone(client); });
  connect(client, &QTcpSocket::errorOccurred, this, [this, client] {
    if (client->error() == QAbstractSocket::RemoteHostClosedError) return;
    int code = static_cast<int>(client->error()) + 1;
    if (OnClientError) OnClientError(client, code);
  });
  if (OnClientConnect) OnClientConnect(client);
}

void TServerSocket::PauseAccepting(int error) {
  acceptNotifier_->setEnabled(false);
  acceptRetry_->start();
  // Said once: the tries after each pause fail alike until the hosts waiting are all taken.
  if (pauseSaid_) return;
  pauseSaid_ = true;
  if (OnAcceptPaused) OnAcceptPaused(AcceptFailureText(error));
}

void TServerSocket::ResumeAccepting() {
  if (!acceptNotifier_ || acceptNotifier_->isEnabled()) return;
  acceptRetry_->stop();
  acceptNotifier_->setEnabled(true);  // hosts still waiting make it fire at once
}

void TServerSocket::HandleClientRead(QTcpSocket* client) {
  // One read handler per client at a time: bytes that arrive while it waits are reported
  // after it returns.
  if (std::find(reading_.begin(), reading_.end(), client) != reading_.end()) return;
  reading_.push_back(client);
  QPointer<QTcpSocket> guard(client);
  auto left = [this, client] {
    return std::find(gone_.begin(), gone_.end(), client) != gone_.end();
  };
  // The bytes of a client that left during a handler are not read: nobody is there to answer.
  // A client that keeps sending gets a few reads in a row, then the other clients their turn:
  // the rest of its bytes are read from the event loop (no new readyRead comes for them).
  int reads = 0;
  while (guard && !left() && guard->bytesAvailable() > 0 && OnClientRead) {
    if (++reads > kReadsInARow) {
      if (std::find(readPosted_.begin(), readPosted_.end(), client) == readPosted_.end()) {
        readPosted_.push_back(client);
        QTimer::singleShot(0, this, [this, client, guard] {
          readPosted_.erase(std::remove(readPosted_.begin(), readPosted_.end(), client),
                            readPosted_.end());
          if (guard && clientOf_.contains(guard.data())) HandleClientRead(guard);
        });
      }
      break;
    }
    const int64_t readBefore = readTotal_;
    const uint64_t writeMark = WriteMark();
    OnClientRead(guard);
    // Bytes no reply answered are acknowledged at once; a reply carried the acknowledgement.
    if (guard && !WroteSince(*guard, writeMark)) AcknowledgeAtOnce(*guard);
    if (readTotal_ == readBefore) break;  // the handler took nothing: do not spin
  }
  reading_.erase(std::find(reading_.begin(), reading_.end(), client));
  // Bytes left unread (the handler refused them, or another read is due) may stop the socket's
  // reads, and with them the reading of its end.
  if (guard && !left() && guard->bytesAvailable() > 0) unreadEnds_->Arm();
  // A client that left while its handler waited is freed now: the deferred delete runs once
  // the socket's own read notification, still on the stack, has returned.
  if (auto it = std::find(gone_.begin(), gone_.end(), client); it != gone_.end()) {
    gone_.erase(it);
    if (guard) Free(guard);
  }
}

void TServerSocket::ReadWaiting() {
  const auto clients = clients_;
  for (const auto& client : clients) {
    if (client && client->bytesAvailable() > 0) HandleClientRead(client);
  }
}

void TServerSocket::HandleClientGone(QTcpSocket* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  clients_.erase(it);
  clientOf_.erase(client);
  if (const auto fd = fdOf_.find(client); fd != fdOf_.end()) {
    if (const auto byFd = clientByFd_.find(fd->second);
        byFd != clientByFd_.end() && byFd->second == client)
      clientByFd_.erase(byFd);
    fdOf_.erase(fd);
  }
  readPosted_.erase(std::remove(readPosted_.begin(), readPosted_.end(), client),
                    readPosted_.end());
  if (ConnectionEndWatch* watch = ConnectionEndWatch::Of(client)) {
    const QString reason = watch->EndReason(*client);
    if (!reason.isEmpty() && OnClientFailed) OnClientFailed(client, watch->Peer(), reason);
  }
  ResumeAccepting();  // its descriptor is free again
  if (OnClientDisconnect) OnClientDisconnect(client);
  client->disconnect(this);
  // Its read handler may be waiting further up the stack, and a deferred delete would run
  // inside that wait: then it is freed when the handler returns.
  if (std::find(reading_.begin(), reading_.end(), client) != reading_.end()) {
    gone_.push_back(client);
    return;
  }
  Free(client);
}

void TServerSocket::Free(QTcpSocket* client) {
  // A client that took no replies leaves its unsent output behind in freed heap; hand the
  // free pages back once the socket is gone, so memory does not stay at its peak.  A trim
  // walks the whole heap, which the hosts still connected make larger: the clients freed
  // within kTrimAfterMs share one.
  connect(client, &QObject::destroyed, this, [this] {
    if (!trimDue_->isActive()) trimDue_->start();
  });
  client->deleteLater();
}

int TServerSocket::ReceiveBuf(QTcpSocket* client, uint8_t* data, int count) {
  if (!client || count <= 0) return 0;
  const qint64 got = client->read(reinterpret_cast<char*>(data), count);
  if (got <= 0) return 0;
  readTotal_ += got;
  return static_cast<int>(got);
}

int TServerSocket::ReceiveArrived(QTcpSocket* client, uint8_t* data, int count) {
  if (!client || count <= 0) return 0;
  const qint64 got = ReadArrived(*client, reinterpret_cast<char*>(data), count);
  readTotal_ += got;
  return static_cast<int>(got);
}

QTcpSocket* TServerSocket::ClientOf(const void* source) const {
  const auto own = clientOf_.find(source);
  return own == clientOf_.end() ? nullptr : own->second.data();
}

QTcpSocket* TServerSocket::ClientOfDescriptor(int fd) const {
  const auto own = clientByFd_.find(fd);
  if (own == clientByFd_.end() || !own->second || !clientOf_.contains(own->second.data()))
    return nullptr;
  return own->second.data();
}

std::vector<QTcpSocket*> TServerSocket::Clients() const {
  std::vector<QTcpSocket*> clients;
  clients.reserve(clients_.size());
  for (const QPointer<QTcpSocket>& client : clients_) {
    if (client) clients.push_back(client.data());
  }
  return clients;
}

int TServerSocket::SendBuf(QTcpSocket* client, const uint8_t* data, int count) {
  if (!client || client->state() != QAbstractSocket::ConnectedState || count < 0) return -1;
  const qint64 queued = WriteFrames(*client, reinterpret_cast<const char*>(data), count);
  return queued < 0 ? -1 : static_cast<int>(queued);
}

#pragma once
// A non-blocking TCP server: listens on Port on every local address and reports each client
// connection's arrival, data, errors and departure.  A client's socket is freed after its
// departure has been reported, and never while its read handler runs (a handler that waits
// lets the departure be reported inside it); hold it only in a QPointer.
// Near the descriptor limit accepting pauses: a host is taken only while the descriptors left
// after it still hold what every connected host may open besides its connection (KeepDescriptors)
// and what the owner keeps for its own work, so the hosts already connected can always go on.
// At the limit itself (or out of socket memory) it pauses as well.  OnAcceptPaused says so once,
// and accepting resumes when a client leaves or after kAcceptRetryMs.  The new hosts wait in the
// kernel's queue.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTimer;
class UnreadEndWatch;

// How long accepting stays paused after it failed for want of descriptors or memory, ms.
inline constexpr int kAcceptRetryMs = 1000;
// Descriptors each connected client holds: its socket, and the second one that tells a reset
// from a close (ConnectionEndWatch).
inline constexpr int kDescriptorsPerClient = 2;

class TServerSocket : public QObject {
  Q_OBJECT

 public:
  explicit TServerSocket(QObject* parent = nullptr);
  ~TServerSocket() override;

  int32_t Port = 0;

  // False when the port cannot be listened on (taken, no permission, out of range); OpenError
  // then says why.
  bool Open();
  // Why the last Open failed, in English words for a log line: "in use", "permission denied",
  // "address not available", "not a port from 0 to 65535", else the system's own words.
  QString OpenError() const { return openError_; }
  // Stops listening and drops every client, reporting each departure.
  bool Close();
  bool Active() const;
  bool IsOpen() const { return Active(); }
  // The port hosts reach while listening (the system's pick when Port is 0); Port otherwise.
  int32_t ListeningPort() const;
  int ActiveConnections() const;

  // Descriptors kept free while hosts are taken: `perClient` for each client connected and for
  // the one to be taken (the files its host may open: an upload, a read), and `forOwner` for the
  // owner's own work (its log, a settings save) whatever clients are connected.
  void KeepDescriptors(int perClient, int forOwner);
  // How many more clients could be taken now without eating into what is kept; INT_MAX when
  // the descriptors are not bounded or cannot be counted.  Counts the open descriptors
  // (OpenDescriptorCount): an accept pass asks once, and again only when that many were taken.
  int ClientsThatFit() const;
  // The files the owner holds open for its clients now (part of what is kept for them, so not
  // counted twice); none when not set.
  std::function<int()> OpenFilesOfClients;

  // Reads up to count bytes of a client's data; the number read.
  int ReceiveBuf(QTcpSocket* client, uint8_t* data, int count);
  // Reads up to count bytes that have arrived at a client since its data was read, without
  // waiting; 0 when none have.
  int ReceiveArrived(QTcpSocket* client, uint8_t* data, int count);
  // The connected client whose socket is `source` (as the read handler named it), or null
  // when no such client is connected to this server any more.
  QTcpSocket* ClientOf(const void* source) const;
  // The clients connected now.
  std::vector<QTcpSocket*> Clients() const;
  // The connected client whose socket's descriptor is `fd`, or null: a look at what became
  // readable finds its client without a walk over all of them.
  QTcpSocket* ClientOfDescriptor(int fd) const;
  // Writes to one client; -1 when it is gone or not connected, else the count queued.
  int SendBuf(QTcpSocket* client, const uint8_t* data, int count);

  std::function<void(QTcpSocket*)> OnClientConnect;
  std::function<void(QTcpSocket*)> OnClientDisconnect;
  std::function<void(QTcpSocket*)> OnClientRead;
  // Reports the bytes waiting at each client, as their arrival did: for a read handler that
  // left them unread.  A client whose bytes wait unread is still reported gone within about
  // kUnreadEndCheckMs of its peer's end (UnreadEndWatch), whatever it has waiting, unless
  // those bytes are read later of the server's or the owner's own accord: its next read
  // posted after a few in a row, or ReadsPutOff.  Those are read up to the end, which then
  // reports the departure; what the socket still holds unread then is the owner's to take.
  void ReadWaiting();
  // Whether the owner left a client's bytes unread to read them in a later pass of the event
  // loop of its own accord (not while it waits for something else).
  std::function<bool(const void* client)> ReadsPutOff;
  std::function<void(QTcpSocket*, int& errorCode)> OnClientError;
  // A client's connection ended on an error (reset by the peer, timed out): its address as
  // "ADDRESS:PORT" and the reason in English.  Raised just before OnClientDisconnect; not for a
  // peer that closed in order, nor for a connection this side closed.
  std::function<void(QTcpSocket*, const QString& peer, const QString& reason)> OnClientFailed;
  // An accept failed and accepting paused, with the reason in English ("too many open
  // files"); raised once until accepting has caught up with the hosts waiting again.
  std::function<void(const QString& reason)> OnAcceptPaused;

 private:
  void AcceptWaiting();
  bool HostsWaiting() const;
  void Adopt(int descriptor);
  void PauseAccepting(int error);
  void ResumeAccepting();
  void HandleClientRead(QTcpSocket* client);
  void HandleClientGone(QTcpSocket* client);
  void Free(QTcpSocket* client);

  QTcpServer* server_;                         // listens; the accepting is ours (below)
  QSocketNotifier* acceptNotifier_ = nullptr;  // hosts waiting to be accepted, while listening
  QTimer* acceptRetry_;
  QTimer* trimDue_;  // the heap's free pages go back once it fires, after clients were freed
  UnreadEndWatch* unreadEnds_;  // the ends of clients whose bytes wait unread
  bool pauseSaid_ = false;      // OnAcceptPaused was raised since accepting last caught up
  int keptPerClient_ = 0;       // descriptors kept for each client's files
  int keptForOwner_ = 0;        // descriptors kept for the owner's own work
  std::vector<QPointer<QTcpSocket>> clients_;
  // The same clients by their socket, as the read handler names them: a reply finds its client
  // without a walk over all of them (ClientOf).
  std::unordered_map<const void*, QPointer<QTcpSocket>> clientOf_;
  // The same by their descriptors (ClientOfDescriptor), and each one's descriptor, which its
  // socket forgets once it is closed.
  std::unordered_map<int, QPointer<QTcpSocket>> clientByFd_;
  std::unordered_map<const void*, int> fdOf_;
  std::vector<QTcpSocket*> reading_;  // clients whose read handler is running
  std::vector<QTcpSocket*> readPosted_;  // clients whose next read is posted (kReadsInARow)
  std::vector<QTcpSocket*> gone_;     // of those, the ones that left: freed when it returns
  int64_t readTotal_ = 0;             // bytes ever read, to see whether a handler took any
  QString openError_;                 // why the last Open failed
};

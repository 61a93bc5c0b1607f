#pragma once
// A non-blocking TCP client: Open starts the connection and returns at once; the outcome
// arrives later as OnConnect, or OnError followed by nothing until the owner closes it.
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <functional>

class UnreadEndWatch;

class TClientSocket : public QObject {
  Q_OBJECT

 public:
  explicit TClientSocket(QObject* parent = nullptr);
  ~TClientSocket() override;

  // Dotted address or host name; the socket resolves a name itself.
  QString Address;
  int32_t Port = 0;

  // Starts a connection to Address:Port (closing a running one first without events).
  void Open();
  // Ends the connection or the attempt; raises OnDisconnect when one was active.
  void Close();
  // Open was called and neither Close nor a drop has ended it since.
  bool Active() const { return active_; }
  bool Connected() const;
  bool IsOpen() const { return Connected(); }

  // Writes the bytes; -1 when not connected, else the count queued.
  int SendBuf(const uint8_t* data, int count);
  int Write(const uint8_t* data, int count) { return SendBuf(data, count); }
  int ReceiveLength() const;
  int ReceiveBuf(uint8_t* data, int count);
  // Reads up to count bytes that have arrived since the data was read, without waiting; 0
  // when none have.
  int ReceiveArrived(uint8_t* data, int count);
  // Bytes written but not yet taken by the socket's system buffer.
  qint64 Unsent() const { return socket_->bytesToWrite(); }

  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void()> OnRead;
  // Reports the bytes waiting, as their arrival did: for a handler that left them unread.
  // Bytes left unread do not keep the connection's end from being reported (UnreadEndWatch),
  // unless the owner reads them later of its own accord (ReadsPutOff): those are read up to
  // the end, which then reports the departure.
  void ReadWaiting() { HandleReadyRead(); }
  // Whether the owner left the bytes unread to read them in a later pass of the event loop of
  // its own accord (not while it waits for something else).
  std::function<bool()> ReadsPutOff;
  // errorCode is the socket error number; a handler that sets it to 0 has dealt with it.
  std::function<void(int& errorCode)> OnError;
  // The connection, once made, ended on an error (reset by the peer, timed out): the peer as
  // "ADDRESS:PORT" and the reason in English.  Raised just before OnDisconnect; not for a
  // peer that closed in order, a connection this side closed, nor an attempt that failed.
  std::function<void(const QString& peer, const QString& reason)> OnFailed;

  QTcpSocket& Socket() { return *socket_; }

 private:
  void HandleReadyRead();
  void HandleDisconnected();
  void HandleError();
  void ReportEnd();

  QTcpSocket* socket_;
  UnreadEndWatch* unreadEnd_;  // the connection's end while its bytes wait unread
  bool active_ = false;
  bool inRead_ = false;
  int64_t readTotal_ = 0;
};

#pragma once
// Non-blocking TCP client component on QTcpSocket.
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>

class TClientSocket : public QObject {
  Q_OBJECT

 public:
  explicit TClientSocket(QObject* parent = nullptr);

  QString Address;
  quint16 Port = 0;

  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // Starts connecting to Address:Port unless a connection is up or under way.
  void Open();
  void Close();
  // Queues the bytes and pushes out what the socket takes now; -1 on error.
  int SendBuf(const uint8_t* bytes, int count);
  QTcpSocket& Socket() { return socket_; }

 private:
  QTcpSocket socket_;
};

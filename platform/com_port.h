#pragma once
// Serial line component on QSerialPort: the port is named by its device ("/dev/ttyUSB0").
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <cstdint>

class TComPort : public QObject {
  Q_OBJECT

 public:
  explicit TComPort(QObject* parent = nullptr);

  QString Port;  // device name

  bool Connected() const { return port_.isOpen(); }
  // Opens Port for reading and writing; true when it is open afterwards.
  bool Open();
  void Close();
  // Queues the bytes and pushes out what the line takes now; -1 on error.
  int Write(const uint8_t* bytes, int count);
  QSerialPort& SerialPort() { return port_; }

 private:
  QSerialPort port_;
};

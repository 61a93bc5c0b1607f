#pragma once
// A serial line: 8 data bits, no parity, one stop bit, no software flow control.  Reads are
// reported on the GUI thread through OnRxChar with the number of bytes waiting.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/arrival_time.h"
#include "platform/cp949.h"

// DTR line control modes, numbered as the settings store them.
enum class TDTRFlowControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2 };
// RTS line control modes, numbered as the settings store them.
enum class TRTSFlowControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

class TComPort : public QObject {
  Q_OBJECT

 public:
  explicit TComPort(QObject* parent = nullptr);
  ~TComPort() override;

  // Device name: "ttyUSB0" or a full path such as "/dev/pts/3".
  QString Port;
  int32_t BaudRate = 9600;  // bits per second
  TDTRFlowControl DTR = TDTRFlowControl::Disable;
  TRTSFlowControl RTS = TRTSFlowControl::Disable;

  // False when the device cannot be opened (missing, in use, no permission).  A line that
  // refuses a DTR or RTS level (a pseudo-terminal does) still counts as open.
  bool Open();
  // False when closing failed; the port then stays open.
  bool Close();
  bool IsOpen() const;
  bool Connected() const { return IsOpen(); }

  // Queues the bytes and pushes out what the line takes now; -1 when the port is closed or
  // the write failed, else the count queued.
  int Write(const uint8_t* data, int count);
  int Write(const char* data, int count) {
    return Write(reinterpret_cast<const uint8_t*>(data), count);
  }
  // Bytes waiting to be read.
  int InputCount() const;
  // Bytes waiting to be read with those the driver holds that the port has not taken yet
  // (FIONREAD): all that reached this machine.
  int64_t WaitingCount() const;
  // When the newest of the bytes waiting (WaitingCount) reached this machine, on
  // ArrivalClockNs's clock, as the line's arrival watch saw it (LineArrivals); -1 when the
  // watch has not seen them yet (or none wait).  Bytes found waiting when the line was opened
  // tell only that they came before: they read as having come when it was last closed (the
  // start of the program for its first opening).
  int64_t NewestArrivalNs() const;
  // The open line's descriptor, -1 when closed.
  int Descriptor() const;
  // Arrivals the watch has seen, for tests.
  uint64_t ArrivalsSeen() const { return arrivals_ ? arrivals_->Wakes() : 0; }
  // Bytes read from the line so far, over every opening: what a peer sent has been handled
  // once this count has passed it (OnRxChar handlers read, then act).
  int64_t ReadTotal() const { return readTotal_; }
  // Reads up to count bytes; returns the number read (0 when closed).
  int Read(uint8_t* data, int count);

  // The line control modes of the last Open that a Linux serial line cannot have, as text
  // ("DTR flow control" etc.); empty when every mode was applied.
  AnsiString LeftOutModes() const { return leftOut_; }

  // Received-characters event: called with the number of bytes waiting, again while bytes
  // remain after a handler returns.
  std::function<void(int count)> OnRxChar;
  // Device-gone event: the open line's device went away (an adapter unplugged, the other end
  // of a pseudo-terminal hung up).  Called once, from the event loop, after the port was
  // closed, with the system's reason.  A gone line would otherwise wake every poll with a
  // read that fails.
  std::function<void(const QString& reason)> OnGone;
  // Reports the bytes waiting, as their arrival did: for a handler that left them unread.
  void ReadWaiting() { HandleReadyRead(); }

  QSerialPort& SerialPort() { return *serial_; }
  // Bytes written but not yet handed to the line.
  qint64 Unsent() const;

 private:
  void HandleReadyRead();
  void HandleError(QSerialPort::SerialPortError error);
  // True when the open line's descriptor reports a hang-up or an error.
  bool HungUp() const;
  // Closes the port from the event loop and reports it once through OnGone.
  void CloseGone(const QString& reason);

  QSerialPort* serial_;
  AnsiString leftOut_;
  bool inRxChar_ = false;
  bool gone_ = false;      // a gone device's close is queued
  int64_t readTotal_ = 0;  // bytes ever read, to see whether a handler took any
  // Stamps the line's arrivals while it is open; closedAtNs_: when it was last closed (0:
  // never open yet), the time bytes found waiting at the next opening take.
  std::unique_ptr<LineArrivals> arrivals_ = std::make_unique<LineArrivals>();
  int64_t closedAtNs_ = 0;
  void LineClosed();
  void TellTaken() const;
};

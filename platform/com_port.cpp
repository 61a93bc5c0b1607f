#include "platform/com_port.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <QSerialPort>
#include <QTimer>

TComPort::TComPort(QObject* parent) : QObject(parent), serial_(new QSerialPort(this)) {
  connect(serial_, &QSerialPort::readyRead, this, &TComPort::HandleReadyRead);
  connect(serial_, &QSerialPort::errorOccurred, this, &TComPort::HandleError);
}

TComPort::~TComPort() {
  arrivals_->Stop();
}

bool TComPort::Open() {
  if (serial_->isOpen()) return true;
  gone_ = false;
  leftOut_.clear();
  if (Port.isEmpty()) return false;
  serial_->setPortName(Port);
  serial_->setBaudRate(BaudRate);
  serial_->setDataBits(QSerialPort::Data8);
  serial_->setParity(QSerialPort::NoParity);
  serial_->setStopBits(QSerialPort::OneStop);
  // RTS handshake is the one hardware flow control a Linux line has (RTS/CTS); DTR handshake
  // and RTS toggle have no termios form and are left out.
  serial_->setFlowControl(RTS == TRTSFlowControl::Handshake ? QSerialPort::HardwareControl
                                                            : QSerialPort::NoFlowControl);
  if (!serial_->open(QIODevice::ReadWrite)) return false;
  // A pseudo-terminal refuses both line levels ("Inappropriate ioctl for device"); that is
  // no reason to call the port closed, so the results are not looked at.
  if (DTR == TDTRFlowControl::Enable) serial_->setDataTerminalReady(true);
  if (DTR == TDTRFlowControl::Disable) serial_->setDataTerminalReady(false);
  if (RTS == TRTSFlowControl::Enable) serial_->setRequestToSend(true);
  if (RTS == TRTSFlowControl::Disable) serial_->setRequestToSend(false);
  if (DTR == TDTRFlowControl::Handshake) leftOut_ = "DTR flow control";
  if (RTS == TRTSFlowControl::Toggle) {
    if (!leftOut_.empty()) leftOut_ += ", ";
    leftOut_ += "RTS toggle";
  }
  serial_->clearError();
  arrivals_->Start(static_cast<int>(serial_->handle()), readTotal_ + serial_->bytesAvailable(),
                   closedAtNs_);
  return true;
}

void TComPort::LineClosed() {
  arrivals_->Stop();
  closedAtNs_ = ArrivalClockNs();
}

void TComPort::TellTaken() const {
  arrivals_->Taken(readTotal_ + serial_->bytesAvailable());
}

int64_t TComPort::NewestArrivalNs() const {
  if (!serial_->isOpen()) return -1;
  TellTaken();
  return arrivals_->NewestArrivalNs(readTotal_ + WaitingCount());
}

int TComPort::Descriptor() const {
  return serial_->isOpen() ? static_cast<int>(serial_->handle()) : -1;
}

bool TComPort::Close() {
  if (!serial_->isOpen()) return true;
  serial_->close();
  if (serial_->isOpen()) return false;
  LineClosed();
  return true;
}

bool TComPort::IsOpen() const {
  return serial_->isOpen();
}

int TComPort::Write(const uint8_t* data, int count) {
  if (!serial_->isOpen() || count < 0) return -1;
  const qint64 queued = serial_->write(reinterpret_cast<const char*>(data), count);
  if (queued < 0) return -1;
  serial_->flush();
  return static_cast<int>(queued);
}

qint64 TComPort::Unsent() const {
  return serial_->isOpen() ? serial_->bytesToWrite() : 0;
}

int TComPort::InputCount() const {
  return serial_->isOpen() ? static_cast<int>(serial_->bytesAvailable()) : 0;
}

int64_t TComPort::WaitingCount() const {
  if (!serial_->isOpen()) return 0;
  int64_t waiting = serial_->bytesAvailable();
  int queued = 0;
  if (serial_->handle() >= 0 && ::ioctl(serial_->handle(), FIONREAD, &queued) == 0 && queued > 0)
    waiting += queued;
  return waiting;
}

int TComPort::Read(uint8_t* data, int count) {
  if (!serial_->isOpen() || count <= 0) return 0;
  const qint64 got = serial_->read(reinterpret_cast<char*>(data), count);
  if (got <= 0) return 0;
  readTotal_ += got;
  TellTaken();
  return static_cast<int>(got);
}

void TComPort::HandleReadyRead() {
  // A handler that waits lets more bytes arrive; they are reported once it returns, not in a
  // nested call, so one chunk is handled at a time.
  TellTaken();  // the library has just taken the line's new bytes into its buffer
  if (inRxChar_) return;
  int waiting = InputCount();
  // A read event with nothing to read: the other end hung up.
  if (waiting == 0 && HungUp()) return CloseGone(QStringLiteral("hung up"));
  inRxChar_ = true;
  while (waiting > 0 && OnRxChar) {
    const int64_t readBefore = readTotal_;
    OnRxChar(waiting);
    if (readTotal_ == readBefore) break;  // the handler took nothing: do not spin
    waiting = InputCount();
  }
  inRxChar_ = false;
}

void TComPort::HandleError(QSerialPort::SerialPortError error) {
  if (!serial_->isOpen()) return;
  switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::UnsupportedOperationError:
      // An unplugged adapter or a pseudo-terminal whose other end went away reports these,
      // and every later poll wakes with the same failed read.  A full output queue reports a
      // ResourceError too, on a line that is still there: only a hang-up counts.
      if (HungUp()) CloseGone(serial_->errorString());
      return;
    default:
      return;
  }
}

bool TComPort::HungUp() const {
  const int fd = static_cast<int>(serial_->handle());
  if (!serial_->isOpen() || fd < 0) return false;
  pollfd line{fd, 0, 0};
  return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TComPort::CloseGone(const QString& reason) {
  if (gone_) return;
  gone_ = true;
  // Closed once the serial port's own event handling has returned, at the loop's next pass;
  // the wake-ups until then report nothing more.
  QTimer::singleShot(0, this, [this, reason] {
    if (!gone_ || !serial_->isOpen()) return;
    serial_->close();
    LineClosed();
    if (OnGone) OnGone(reason);
  });
}

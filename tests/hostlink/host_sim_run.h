#pragma once
// Runs the host simulator from a test while the test's own event loop keeps serving the
// display it talks to.
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

inline const QString kHostSim = QStringLiteral(ZEBL_BINARY_DIR "/host-sim");

struct SimRun {
  int code = -1;
  QString output;
};

inline SimRun RunHostSim(const QStringList& args) {
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a safety net, not a measurement
  process.start(kHostSim, args);
  loop.exec();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

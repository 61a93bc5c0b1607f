#pragma once
// A fresh program folder in a temporary directory for one test, with a main window in it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/form_main.h"

class TempAppDir {
 public:
  TempAppDir() { dir_.setAutoRemove(true); }
  QString path() const { return dir_.path(); }
  QString file(const QString& relative) const { return dir_.filePath(relative); }
  std::string read(const QString& relative) const {
    QFile f(file(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  }
  void write(const QString& relative, const std::string& bytes) const {
    QDir().mkpath(QFileInfo(file(relative)).path());
    QFile f(file(relative));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  std::unique_ptr<TFormMain> makeForm() const {
    return std::make_unique<TFormMain>(path(), QStringLiteral("zebl-display"));
  }

 private:
  QTemporaryDir dir_;
};

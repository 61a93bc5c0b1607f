#pragma once
// A folder for the real program run as a child process: its own copy of the built program
// (the program's folder is where its executable lies, so a symbolic link would not do), its
// settings and data beside it, and a runtime folder of its own (the single-instance lock lives
// there), so programs of tests running at the same time never meet.
#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "temp_app_dir.h"

// Puts the built program `bin`/zebl-display into `folder` (a hard link where the file system
// allows, else a copy); false when neither worked.
inline bool PlaceProgram(const QString& bin, const QString& folder) {
  const QString built = bin + "/zebl-display", program = folder + "/zebl-display";
  if (::link(QFile::encodeName(built), QFile::encodeName(program)) == 0) return true;
  if (!QFile::copy(built, program)) return false;
  return QFile::setPermissions(program, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
}

// The program's environment with `runtime` as its runtime folder: the offscreen platform, or
// with `display` (":N") the xcb platform on that X server with no X authority file.
inline QProcessEnvironment ProgramEnvironment(const QString& runtime,
                                              const QString& display = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  if (display.isEmpty()) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("XAUTHORITY");
  }
  return env;
}

class ProgramFolder : public TempAppDir {
 public:
  ProgramFolder() { placed_ = PlaceProgram(QStringLiteral(ZEBL_BINARY_DIR), path()); }
  bool placed() const { return placed_; }
  QString program() const { return file("zebl-display"); }
  QString runtime() const { return runtime_.path(); }
  QProcessEnvironment environment(const QString& display = QString()) const {
    return ProgramEnvironment(runtime(), display);
  }

 private:
  QTemporaryDir runtime_;
  bool placed_ = false;
};

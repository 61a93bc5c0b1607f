#pragma once
// For the test tools that open windows or grab the screen: a clear error, and no core dump,
// when the window system they need is not there.  Qt ends a program whose platform plugin
// cannot start with a fatal message and an abort; these tools check first and turn any such
// fatal message into a plain failure.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace tool_window {

inline const char*& ToolName() {
  static const char* name = "tool";
  return name;
}

// False, with a line on standard error, when the tool would run on X (QT_QPA_PLATFORM unset
// or "xcb") and DISPLAY names no display.  Installs the handler that makes a fatal message of
// Qt's an exit with status 1.
inline bool DisplayAvailable(const char* tool) {
  ToolName() = tool;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s: no window system to run on (set DISPLAY, or QT_QPA_PLATFORM)\n",
                 ToolName());
    std::fflush(stderr);
    std::_Exit(1);
  });
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool onX = platform.isEmpty() || platform.startsWith("xcb");
  if (onX && qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty()) {
    std::fprintf(stderr, "%s: no X display (DISPLAY is not set)\n", tool);
    return false;
  }
  return true;
}

// Whether the arguments ask for the help text.
inline bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace tool_window

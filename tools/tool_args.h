#pragma once
// For the test tools' arguments: what a tool cannot do is refused with one line on standard
// error that names the argument, and status 2, before anything is read, written or opened.
#include <QByteArray>
#include <QString>
#include <cstdio>

namespace tool_args {

inline constexpr int kWrongArguments = 2;

// Prints "TOOL: TEXT" on standard error; returns the status of wrong arguments.
inline int Refuse(const char* tool, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", tool, text.toLocal8Bit().constData());
  return kWrongArguments;
}

// The whole of `text` as an integer from `low` to `high` (decimal, or hexadecimal with 0x
// where `hex` allows it); false for anything else: empty, trailing characters, out of range.
inline bool IntIn(const QString& text, long long low, long long high, long long& value,
                  bool hex = false) {
  bool ok = false;
  const long long v = hex && text.startsWith("0x", Qt::CaseInsensitive)
                          ? text.mid(2).toLongLong(&ok, 16)
                          : text.toLongLong(&ok, 10);
  if (!ok || v < low || v > high) return false;
  value = v;
  return true;
}

// The same for an int.
inline bool IntIn(const QString& text, int low, int high, int& value, bool hex = false) {
  long long v = 0;
  if (!IntIn(text, static_cast<long long>(low), static_cast<long long>(high), v, hex)) return false;
  value = static_cast<int>(v);
  return true;
}

// "--name VALUE: not a number from LOW to HIGH", the line of a refused number.
inline QString NotInRange(const QString& name, const QString& value, long long low,
                          long long high) {
  return QString("%1 %2: not a number from %3 to %4").arg(name, value).arg(low).arg(high);
}

}  // namespace tool_args

#pragma once
// For the test tools' arguments: what a tool cannot do is refused with one line on standard
// error that names the argument, and status 2, before anything is read, written or opened.
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace tool_args {

inline constexpr int kWrongArguments = 2;

// Prints "TOOL: TEXT" on standard error; returns the status of wrong arguments.  A control
// character an argument carried (a newline, an escape) is shown as '?', so the refusal stays
// one line whatever was typed.
inline int Refuse(const char* tool, const QString& text) {
  QString line = text;
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control) c = '?';
  std::fprintf(stderr, "%s: %s\n", tool, line.toLocal8Bit().constData());
  return kWrongArguments;
}

// The line that refuses what QCommandLineParser could not read: an option the tool does not
// know is named as it was typed, with the options the tool takes ("unknown option --bogus
// (takes --page FILE, --exit, --help)"); anything else (a value missing after an option) as
// the parser words it.
inline QString ParseRefusal(const QCommandLineParser& parser,
                            const QList<QCommandLineOption>& options) {
  const QStringList unknown = parser.unknownOptionNames();
  if (unknown.isEmpty()) return parser.errorText();
  const auto typed = [](const QString& name) { return (name.size() == 1 ? "-" : "--") + name; };
  QStringList taken;
  for (const QCommandLineOption& option : options) {
    QString text = typed(option.names().last());
    if (!option.valueName().isEmpty()) text += ' ' + option.valueName().toUpper();
    taken << text;
  }
  taken << "--help";
  return QString("unknown option %1 (takes %2)").arg(typed(unknown.first()), taken.join(", "));
}

// Whether `text` reads as a negative number ("-5", "-0x10"): a word a tool takes as a number
// it refuses for its range, never an option it does not know.
inline bool LooksNegative(const QString& text) {
  return text.size() >= 2 && text[0] == '-' && text[1].isDigit();
}

// QCommandLineParser reads a word such as "-5" as the short option "5".  Marks each word that
// reads as a negative number where none of `options` waits for it as its value, so that the
// parser passes it on as a positional argument; Unmarked takes the mark off again, and the
// tool refuses the word by name.  Nothing after "--" is marked: it is positional anyway.
inline constexpr QChar kWordMark(0x1F);

inline QStringList MarkNegativeWords(QStringList arguments,
                                     const QList<QCommandLineOption>& options) {
  bool valueNext = false;  // the word before is an option that takes this one as its value
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString& word = arguments[i];
    if (valueNext) {
      valueNext = false;
    } else if (word == "--") {
      break;
    } else if (LooksNegative(word)) {
      word.prepend(kWordMark);
    } else if (word.startsWith("--") && !word.contains('=')) {
      for (const QCommandLineOption& option : options)
        if (!option.valueName().isEmpty() && option.names().contains(word.mid(2))) valueNext = true;
    }
  }
  return arguments;
}

inline QString Unmarked(QString word) {
  if (word.startsWith(kWordMark)) word.remove(0, 1);
  return word;
}

// "(given: WORDS)", or "(given: nothing)": what a refusal of a count of words was handed.
inline QString Given(const QStringList& words) {
  return QString("(given: %1)").arg(words.isEmpty() ? QString("nothing") : words.join(' '));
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

#pragma once
// Helpers of the link tests: the texts of the log lines written so far, and free ports.
#include <QStringList>
#include <QTcpServer>
#include <QTextEdit>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "core/form_main.h"

// The text of every log line after its time stamp and (empty) prefix.
inline std::vector<std::string> LogTexts(const TFormMain& form) {
  std::vector<std::string> texts;
  const QStringList lines = form.RichEditLog->toPlainText().split('\n');
  for (const QString& line : lines) {
    const int tab = line.indexOf("]\t");
    if (line.startsWith('[') && tab > 0) {
      texts.push_back(QStringToCp949(line.mid(tab + 3).remove('\r')));
    }
  }
  return texts;
}

// A text as the display stores and logs it (CP949), from UTF-8 source text.
inline std::string Cp949(const char* utf8) {
  return QStringToCp949(QString::fromUtf8(utf8));
}

inline int FreeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

inline int FreeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::AnyIPv4, 0);
  return probe.localPort();
}

inline std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The log writer: one stamped line to the log memo.
#include <QTextEdit>

#include "core/form_main.h"
#include "platform/clock.h"

void TFormMain::WriteLog(const AnsiString& prefix, const AnsiString& text, uint32_t colour) {
  const AnsiString stamp = Clock::Now().toString("MM/dd hh:mm:ss").toStdString();
  const AnsiString entry = "[" + stamp + "]\t" + prefix + " " + text + "\r\n";
  if (RichEditLog) {
    RichEditLog->setTextColor(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    RichEditLog->append(Cp949ToQString(entry));
  }
}

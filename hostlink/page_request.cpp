/*
 * Gathers what the page handlers share: the received data copied into a zero-padded buffer, plus
 * their success and refusal log lines.
 */
#include "hostlink/page_request.h"

#include <QFile>
#include <algorithm>

#include "core/form_main.h"
#include "hostlink/page_data.h"
#include "platform/fspath.h"

std::vector<uint8_t> PageRequestBytes(const TFormMain& form, int layoutSize, int& received) {
  received = pagedata::ReceivedDataSize(form.HostRx);
  // With 5 bytes received and a layout of 16, the buffer is 16 bytes long and its last 11 are
  // zeros, so fixed-offset reads past the end still see zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(layoutSize, received)), 0);
  std::copy_n(form.HostRx.FrameData, received, bytes.begin());
  return bytes;
}

void LogPageCommand(TFormMain& form, const QString& text) {
  if (form.Setup.FlagPacketLogView != 0) return;
  form.SentFrameText = QStringToCp949(text);
  form.WriteLog("", form.SentFrameText, kLogBlack);
}

void RefusePageCommand(TFormMain& form, const AnsiString& text) {
  form.WriteLog("", text + " [FAIL]", kLogRed);
}

#include "hostlink/page_request.h"

#include <QFile>
#include <algorithm>

#include "core/form_main.h"
#include "hostlink/page_data.h"
#include "platform/fspath.h"
#include "platform/whole_file.h"

std::vector<uint8_t> PageRequestBytes(const TFormMain& form, int layoutSize, int& received) {
  received = pagedata::ReceivedDataSize(form.HostRx);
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

bool WriteSystemFile(TFormMain& form, const AnsiString& name, const uint8_t* bytes, int count) {
  // Written beside the file and renamed over it, so a kill or a full disk leaves the old file
  // or the new one whole; an upload under way keeps its own open file.
  const AnsiString path = form.DataPath(form.SysDir, name);
  QString why;
  if (ReplaceFileWhole(FsPath(path),
                       QByteArray(reinterpret_cast<const char*>(bytes), std::max(count, 0)), why)) {
    return true;
  }
  form.WriteLog("", "File Save [FAIL] " + path + ": " + QStringToCp949(why), kLogRed);
  return false;
}

#pragma once
// Helpers of the link tests: the texts of the log lines written so far, free ports, and a
// schedule file to start from.
#include <QStringList>
#include <QTcpServer>
#include <QTextEdit>
#include <QUdpSocket>
#include <cstring>
#include <string>
#include <vector>

#include "core/form_main.h"
#include "free_port.h"
#include "link_test_frame.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

// Binds `host` on loopback and opens the display's UDP link with it as the host.
inline bool OpenUdpLinkFor(TFormMain& form, QUdpSocket& host) {
  if (!host.bind(QHostAddress("127.0.0.1"), 0)) return false;
  form.Setup.ComKind = LinkUdp;
  form.Setup.UDPIPAddress = "127.0.0.1";
  form.Setup.Main_DSP_PORT = FreeUdpPort();
  form.Setup.Main_SRC_PORT = host.localPort();
  return form.OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0) == 1;
}

// Waits until the display has carried out its decision on playing, which it does from the
// event loop after the frames of a pass.
inline bool PlaybackSettled(TFormMain& form, int ms = 20000) {
  return PumpUntil([&] { return !form.PlayApplyPosted; }, ms);
}

// Waits until the board's queue has ended every request, and so finished every command that
// waited for the board (a silent board takes CommWaitingTime for each), and what they decided
// on playing is carried out.
inline bool BoardRequestsDone(TFormMain& form, int ms = 20000) {
  return PumpUntil(
      [&] { return !form.BoardCurrent && form.BoardQueue.empty() && !form.PlayApplyPosted; }, ms);
}

// A host's word to play, carried out: the table as the test set it plays, from ScheduleIndex.
inline bool PlayAsSet(TFormMain& form) {
  form.ScheduleTableSet = true;  // the test set the table itself: no file is loaded over it
  form.SayPlaybackWord(true, PlayWordFrom::Host, TFormMain::PlayBegin::AsSet,
                       Clock::MillisecondTick());
  return PlaybackSettled(form);
}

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

inline std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The schedule file Data/Playlist/main_000.pla of `dir`: a row per name, each of a kind that
// shows nothing (150).  Returns its path as LastSchName holds it.
inline AnsiString WriteBlankSchedule(const TempAppDir& dir,
                                     std::initializer_list<const char*> names) {
  std::vector<_STItem> rows(names.size());
  auto row = rows.begin();
  for (const char* name : names) {
    row->FileType = 150;
    std::strncpy(row->ContentName, name, sizeof row->ContentName - 1);
    ++row;
  }
  dir.write("Data/Playlist/main_000.pla",
            std::string(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(_STItem)));
  return QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
}

#pragma once
// host-sim's display control actions: each builds one request from words a person types, and
// says how many frames come back and how to read the last one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "host_frame.h"

namespace hostsim {

struct ControlRequest {
  uint8_t command = 0;
  QByteArray data;
  bool hasStatus = false;    // the last answer is a one-byte status reply
  bool genericReply = true;  // the display's receiver sends the generic reply first
  int answers = 0;           // frames the command sends of its own (not the generic reply)
};

// Whether `action` is one of the control actions:
//   stop WORD                 0x3F with the guard word (eight hex digits)
//   power on|off              0x41
//   fill R G B                0x42 with the colour as it stands
//   fill-mode D0 [D1 D2 D3]   0x42 with the data bytes as given (modes 2 and 8)
//   dday YYYY-MM-DD           0x43
//   on-off-time MASK HH:MM HH:MM   0x46 (MASK: off days, bit 0 Monday)
//   board-params HEX          0x49 with seven bytes
//   board-switch A B          0x4E
//   read-cds                  0x69
//   screen hide|show          0x8F
//   read-clock                0x66
//   system-info ext WINDOW | system-info COLOUR [C]      0x67 (system-info-noack: 0x6B); C
//                             is the letter C itself, asking for compressed uploads
//   version [ext]             0x6F
//   version-notice            0x84
//   screen-size COLOUR ROWS COLUMNS VALUE [ext]          0x40
//   screen-layout ROWS COLUMNS COLOUR                    0x4A
//   brightness B1 B2 B3 B4 H1 H2 H3 H4 AUTO SMIN SMAX LOW HIGH   0x44 (hours as 0 to 23)
// The numbers each takes are in one table (control_commands.cpp): WordRangesOf says them.
bool IsControlAction(const QString& action);
// The ranges of the numbers `action` takes, for the help: "R G B: 0 to 255"; empty for none.
QString WordRangesOf(const QString& action);
// Every control action with its words and what it sends, for the help text.
struct ControlActionHelp {
  const char* name;
  const char* words;
  const char* effect;
};
const std::vector<ControlActionHelp>& ControlActions();
// The request of a control action; false with `error` set to one line when the words do not
// fit (a number outside its range: "brightness H1 25: not a number from 0 to 23").
bool BuildControlRequest(const QString& action, const QStringList& words, ControlRequest& request,
                         QString& error);
// A status reply in words: "status 07 the board answered 7" and the like.  Status 80 is the
// display's "not carried out": it refused the request, or the board did not answer.
inline constexpr uint8_t kStatusNotCarriedOut = 0x80;
QString DescribeStatus(uint8_t command, uint8_t status);
// The last answer of a query in words (clock, system information, version); empty for others.
QString DescribeAnswer(uint8_t command, const QByteArray& data);

}  // namespace hostsim

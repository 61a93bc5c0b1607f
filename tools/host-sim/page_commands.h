#pragma once
// The host's side of the page commands: the request data of the environment and message page
// blocks, the clearing and count of message pages, the clock screens, the measurement
// screens, the font directory, the Windows font names and the background-row selection.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace hostsim {

// Whether `action` names a page command.
bool IsPageAction(const QString& action);

// The command and data of a page action and its arguments (see the usage in main.cpp).  A
// TEXT argument is the text itself (sent in code page 949) or "@FILE" for a file's bytes;
// FILE arguments are read as they are.  False, with `error` set to one line that names the
// wrong word ("message-count N 300: not a number from 0 to 255") or says what the action takes.
bool BuildPageRequest(const QString& action, const QStringList& args, uint8_t& command,
                      QByteArray& data, QString& error);

// One page block (0x94, 0x95): the 16 header bytes, then one attribute byte per text byte,
// then the text.  `settings` are KEY=VALUE words with the header bytes as the frame carries
// them: control, type, code, font, enter, exit, colortype, speed, delay, x1, y1, x2, y2, bg,
// and the attribute's text colour `color` and background colour `bgcolor`.  False, with
// `error` naming the setting, for one that is unknown or out of range.
bool PageBlockData(int slot, int block, const QByteArray& text, const QStringList& settings,
                   QByteArray& data, QString& error);

// The 600-byte data of 0x81 and 0x89: three 50-byte names (code page 949), then nothing.
QByteArray WindowsFontsData(const QStringList& names);

}  // namespace hostsim

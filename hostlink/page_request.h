#pragma once
// What the page command handlers share: their request bytes, bounded by what really arrived,
// their log line, the refusal of a frame, and writing a small file of the system folder.
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/cp949.h"

class TFormMain;

// The request's data bytes in a buffer of at least `layoutSize` bytes: the bytes that
// arrived first, zeros after them.
// `received` is set to the number of data bytes that arrived.
std::vector<uint8_t> PageRequestBytes(const TFormMain& form, int layoutSize, int& received);

// A handler's log line: its text becomes SentFrameText and is written in black, unless the
// frame dump (FlagPacketLogView) stands in for the handlers' lines.
void LogPageCommand(TFormMain& form, const QString& text);

// A frame the handler refuses: one red line; the caller then writes nothing.
void RefusePageCommand(TFormMain& form, const AnsiString& text);

// Writes `count` bytes as the file `name` of the system folder, replacing it whole in one
// step.  A failure keeps the old file and writes a red line; false then.  The page commands
// have no failure answer: the host has had the generic reply before the handler ran.
bool WriteSystemFile(TFormMain& form, const AnsiString& name, const uint8_t* bytes, int count);

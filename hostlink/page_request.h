#pragma once
// What the page command handlers share: their request bytes, bounded by what really arrived,
// their log line and the refusal of a frame.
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

#pragma once
// Serial line parameters as the settings store them, and the UDP host name test.
#include <cstdint>

#include "platform/com_port.h"
#include "platform/cp949.h"

// Baud rate of a settings index: 0..6 give 2,400..115,200; any other index 115,200.
int32_t BaudRateOfIndex(uint8_t index);
// The log text of a baud index, e.g. ": 9,600bps".
AnsiString BaudRateText(uint8_t index);
// DTR mode: 0 off, 1 on, 2 flow control; any other value off.
TDTRFlowControl DtrModeOf(uint8_t mode);
// RTS mode: 0 off, 1 on, 2 flow control, 3 toggle; any other value off.
TRTSFlowControl RtsModeOf(uint8_t mode);

// A UDP host setting is a name when the text before its first "." (the empty text when it
// has no ".") is not a non-negative decimal integer: "192.168.0.20" and "0.5" are addresses,
// "host.example", "display" and "1234" names.
bool IsUdpHostName(const AnsiString& text);

// The usual text of an IPv4 address given as four decimal numbers, leading zeros read as
// decimal as host tools mean them: "127.000.000.001" -> "127.0.0.1".  Any other text comes
// back as it is.
AnsiString NormalAddressText(const AnsiString& text);

// True when the two texts name the same address (an IPv4-mapped IPv6 address counts as its
// IPv4 address); texts that are not addresses are compared as written.
bool SameAddress(const AnsiString& a, const AnsiString& b);

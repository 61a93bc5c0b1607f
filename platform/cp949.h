#pragma once
// Code page 949 (Korean) conversions.  Settings, paths and protocol fields are held as
// 8-bit strings in code page 949; interface texts are QString.
#include <QString>
#include <cstdint>
#include <string>

// 8-bit code page 949 text.
using AnsiString = std::string;

// Invalid sequences become U+FFFD; never fails.
QString Cp949ToQString(const AnsiString& text);
// Characters that code page 949 cannot hold become '?'; never fails.
AnsiString QStringToCp949(const QString& text);
// The same conversion into `out`; false when some character is not held exactly (it became
// '?', or it would read back as another character).
bool QStringToCp949Exact(const QString& text, AnsiString& out);
// Johab (code page 1361) bytes of one character, for the composed Korean glyphs;
// empty when the character has no Johab form.
std::string QStringToJohab(const QString& text);
// The two-byte Johab code (lead byte in the high half) of one code page 949 character given
// by its two bytes; 0 when the pair is no character or has no two-byte Johab form.
uint16_t Cp949PairToJohab(uint8_t lead, uint8_t trail);
// The two-byte Johab code of one Unicode character; 0 when it has none.
uint16_t UnicodeToJohab(char32_t character);

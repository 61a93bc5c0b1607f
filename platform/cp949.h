#pragma once
// Code page 949 (Korean) conversions.  Settings, paths and protocol fields are held as
// 8-bit strings in code page 949; interface texts are QString.
#include <QString>
#include <string>

// 8-bit code page 949 text.
using AnsiString = std::string;

// Invalid sequences become U+FFFD; never fails.
QString Cp949ToQString(const AnsiString& text);
// Characters that code page 949 cannot hold become '?'; never fails.
AnsiString QStringToCp949(const QString& text);
// Johab (code page 1361) bytes of one character, for the composed Korean glyphs;
// empty when the character has no Johab form.
std::string QStringToJohab(const QString& text);

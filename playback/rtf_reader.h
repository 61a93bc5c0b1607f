#pragma once
// A reader for the rich text a rich-edit control writes: code page 949 text (\'hh pairs and
// raw bytes), font and colour tables, bold, italic, underline, size, alignment, paragraphs,
// line breaks, tabs and \uN characters.  Other destinations (style sheets, pictures, \*
// groups) are skipped.
#include <QByteArray>

class QTextDocument;

// Fills `doc` (cleared first).  False when the bytes are not RTF ("{\rtf" missing); the
// document is then left empty.  Malformed input never reads past the bytes.
bool ReadRtf(const QByteArray& bytes, QTextDocument* doc);

/*
 * Turns RTF bytes into a QTextDocument in one pass over them: each opening brace pushes a copy of
 * the current state and each closing brace pops it, so formatting set inside a group ends with the
 * group. Control words either switch the group's destination (font table, colour table, skipped
 * group) or change the character state; plain bytes go to the current destination. Text bytes
 * gather in a buffer that is flushed as one CP949-decoded run before any state change, so each run
 * keeps the format it was gathered under. Font names and colours are looked up only when a run is
 * inserted.
 */
#include "playback/rtf_reader.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <map>
#include <string>
#include <vector>

#include "platform/cp949.h"

namespace {

// Where plain bytes go; Skip drops them until the group closes and its state is popped.
enum class Destination { Text, FontTable, ColourTable, Skip };

struct State {
  Destination dest = Destination::Text;
  bool bold = false, italic = false, underline = false;
  int halfPoints = 24;  // \fs: 12 pt
  int font = -1;
  // Entry 0 is never applied: Insert uses only indexes above 0.
  int colour = 0;            // index in the colour table; 0 = automatic
  int skipAfterUnicode = 1;  // \ucN
  Qt::Alignment align = Qt::AlignLeft;
};

class Reader {
 public:
  Reader(const QByteArray& bytes, QTextDocument* doc) : in_(bytes), cursor_(doc) {}

  // The bottom state is pushed first and EndGroup never pops it, so Cur() always has a state.
  void Run() {
    states_.push_back(State{});
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        // Flushes before pushing, so gathered text takes the outer group's format.
        Flush();
        states_.push_back(states_.back());
        ++pos_;
      } else if (c == '}') {
        Flush();
        EndGroup();
        ++pos_;
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        Byte(static_cast<uint8_t>(c));
        ++pos_;
      }
    }
    // Text after the last brace, or in an unclosed group, still gets inserted.
    Flush();
  }

 private:
  State& Cur() { return states_.back(); }

  void EndGroup() {
    if (states_.size() <= 1) return;  // unbalanced: ignore the extra brace
    const State closing = states_.back();
    states_.pop_back();
    // A font entry closed by its brace rather than ';' is still stored, e.g. {\f0 Arial} stores
    // font 0 as "Arial".
    if (closing.dest == Destination::FontTable && !fontName_.empty()) EndFontEntry();
  }

  // One byte of text in the current destination.
  void Byte(uint8_t b) {
    switch (Cur().dest) {
      case Destination::Text:
        pending_.push_back(static_cast<char>(b));
        break;
      case Destination::FontTable:
        if (b == ';') {
          EndFontEntry();
        } else {
          fontName_.push_back(static_cast<char>(b));
        }
        break;
      case Destination::ColourTable:
        if (b == ';') {
          // An entry with no colour words gives an invalid QColor, which Insert skips, e.g. the
          // leading ';' of "{\colortbl;".
          colours_.push_back(haveColour_ ? QColor(red_, green_, blue_) : QColor());
          red_ = green_ = blue_ = 0;
          haveColour_ = false;
        }
        break;
      case Destination::Skip:
        break;
    }
  }

  void EndFontEntry() {
    std::string name = fontName_;
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // A repeated font number replaces the earlier name.
    fonts_[fontNumber_] = Cp949ToQString(name);
    fontName_.clear();
  }

  // Text bytes gathered so far, as one run in the current format.
  void Flush() {
    if (pending_.empty()) return;
    // Decoding the whole run at once keeps a multi-byte CP949 character given as two \'hh escapes
    // together.
    Insert(Cp949ToQString(pending_));
    pending_.clear();
  }

  void Insert(const QString& text) {
    if (Cur().dest != Destination::Text) return;
    // A paragraph mark opens a new paragraph only when something follows it; the control's
    // final \par is the end of the document, not an empty last line.
    for (; paragraphs_ > 0; --paragraphs_) cursor_.insertBlock();
    const State& s = Cur();
    QTextCharFormat f;
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setFontUnderline(s.underline);
    // Half points to points: the default 24 gives 12 pt.
    f.setFontPointSize(s.halfPoints / 2.0);
    auto font = fonts_.find(s.font);
    if (font != fonts_.end() && !font->second.isEmpty()) f.setFontFamilies({font->second});
    if (s.colour > 0 && s.colour < static_cast<int>(colours_.size()) &&
        colours_[s.colour].isValid()) {
      f.setForeground(colours_[s.colour]);
    }
    // Alignment belongs to the whole block, so it is set only when it differs, before the run is
    // inserted.
    QTextBlockFormat block = cursor_.blockFormat();
    if (block.alignment() != s.align) {
      block.setAlignment(s.align);
      cursor_.setBlockFormat(block);
    }
    cursor_.insertText(text, f);
  }

  void ControlWord() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    // A control symbol: one non-letter after the backslash.
    if (!IsLetter(c)) {
      ++pos_;
      if (c == '\'') {
        // A \' with fewer than two bytes left ends the read; two non-hex bytes are passed over
        // without a byte.
        if (pos_ + 2 <= in_.size()) {
          bool ok = false;
          const int v = in_.mid(pos_, 2).toInt(&ok, 16);
          pos_ += 2;
          if (ok) Byte(static_cast<uint8_t>(v));
        } else {
          pos_ = in_.size();
        }
      } else if (c == '\\' || c == '{' || c == '}') {
        Byte(static_cast<uint8_t>(c));
      } else if (c == '~') {
        Flush();
        Insert(QString(QChar(0xA0)));
      } else if (c == '*') {
        // Skips the group; a destination word right after it (fonttbl, colortbl) still sets its
        // own destination, since Apply checks those first.
        Cur().dest = Destination::Skip;
      } else if (c == '\r' || c == '\n') {
        // A backslash before a line break is a paragraph mark.
        Paragraph();
      }
      return;
    }
    const int start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    const QByteArray word = in_.mid(start, pos_ - start);
    bool hasParam = false;
    int param = 0;
    const int numStart = pos_;
    if (pos_ < in_.size() && (in_[pos_] == '-' || IsDigit(in_[pos_]))) {
      ++pos_;
      while (pos_ < in_.size() && IsDigit(in_[pos_]) && pos_ - numStart < 10) ++pos_;
      bool ok = false;
      param = in_.mid(numStart, pos_ - numStart).toInt(&ok);
      hasParam = ok;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    Apply(word, hasParam, param);
  }

  void Apply(const QByteArray& w, bool hasParam, int param) {
    State& s = Cur();
    // \b and \b1 turn a toggle on, \b0 turns it off.
    const bool on = !hasParam || param != 0;
    if (w == "fonttbl") {
      s.dest = Destination::FontTable;
    } else if (w == "colortbl") {
      s.dest = Destination::ColourTable;
      // A new colour table replaces the entries of an earlier one.
      colours_.clear();
    } else if (w == "stylesheet" || w == "info" || w == "pict" || w == "header" || w == "footer" ||
               w == "object" || w == "listtable" || w == "generator") {
      s.dest = Destination::Skip;
    } else if (s.dest == Destination::FontTable) {
      if (w == "f") {
        fontNumber_ = param;
        fontName_.clear();
      }
    } else if (s.dest == Destination::ColourTable) {
      // Each value keeps its low byte: \red300 gives 44.
      if (w == "red") red_ = param & 0xFF, haveColour_ = true;
      if (w == "green") green_ = param & 0xFF, haveColour_ = true;
      if (w == "blue") blue_ = param & 0xFF, haveColour_ = true;
    } else if (s.dest == Destination::Skip) {
      // nothing inside a skipped group counts
    } else {
      // Flushed before any change so the text gathered so far keeps the old format.
      Flush();
      if (w == "b") {
        s.bold = on;
      } else if (w == "i") {
        s.italic = on;
      } else if (w == "ul") {
        s.underline = on;
      } else if (w == "ulnone") {
        s.underline = false;
      } else if (w == "fs" && hasParam && param > 0 && param <= 3276) {
        s.halfPoints = param;
      } else if (w == "f" && hasParam) {
        s.font = param;
      } else if (w == "cf" && hasParam) {
        s.colour = param;
      } else if (w == "plain") {
        s.bold = s.italic = s.underline = false;
        s.halfPoints = 24;
        s.colour = 0;
      } else if (w == "pard") {
        s.align = Qt::AlignLeft;
      } else if (w == "ql") {
        s.align = Qt::AlignLeft;
      } else if (w == "qc") {
        s.align = Qt::AlignHCenter;
      } else if (w == "qr") {
        s.align = Qt::AlignRight;
      } else if (w == "par") {
        Paragraph();
      } else if (w == "line") {
        // U+2028 breaks the line inside the same block.
        Insert(QString(QChar(0x2028)));
      } else if (w == "tab") {
        Insert(QStringLiteral("\t"));
      } else if (w == "uc" && hasParam && param >= 0) {
        s.skipAfterUnicode = param;
      } else if (w == "u" && hasParam) {
        Insert(QString(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param))));
        SkipReplacement(s.skipAfterUnicode);
      }
    }
  }

  // The \ucN characters after \uN stand in for readers that know no Unicode.
  void SkipReplacement(int count) {
    while (count > 0 && pos_ < in_.size()) {
      const char c = in_[pos_];
      // A brace ends the replacement early, leaving the group structure intact.
      if (c == '{' || c == '}') return;
      if (c == '\\') {
        if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'') {
          // A \'hh escape counts as one replacement character but spans four bytes.
          pos_ = std::min<qsizetype>(pos_ + 4, in_.size());
        } else {
          return;  // a control word ends the replacement
        }
      } else {
        ++pos_;
      }
      --count;
    }
  }

  void Paragraph() {
    Flush();
    // Paragraph marks outside text, such as in a skipped group, are not counted.
    if (Cur().dest != Destination::Text) return;
    ++paragraphs_;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  const QByteArray& in_;
  qsizetype pos_ = 0;
  QTextCursor cursor_;
  std::vector<State> states_;
  std::string pending_;
  std::map<int, QString> fonts_;
  int fontNumber_ = 0;
  std::string fontName_;
  std::vector<QColor> colours_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool haveColour_ = false;
  int paragraphs_ = 0;  // paragraph marks not yet followed by text
};

}  // namespace

bool ReadRtf(const QByteArray& bytes, QTextDocument* doc) {
  doc->clear();
  // The document is cleared first, so input without the RTF header leaves it empty and returns
  // false.
  if (!bytes.startsWith("{\\rtf")) return false;
  Reader(bytes, doc).Run();
  return true;
}

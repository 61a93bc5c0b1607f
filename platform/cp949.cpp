#include "platform/cp949.h"

#include <iconv.h>

#include <QHash>
#include <QList>
#include <cerrno>
#include <vector>

namespace {

// One open converter per direction and thread: opening one loads the C library's conversion
// module, which costs far more than converting a short field, and a converter carries shift
// state, so it is never shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in`; an unconvertible input unit becomes `replacement`.  `inputUnit` is the
  // number of input bytes one skip drops (1 for a byte code, 4 for UTF-32).  `replaced`, when
  // given, counts the units replaced.
  std::string Convert(const std::string& in, const std::string& replacement, size_t inputUnit,
                      int* replaced = nullptr) {
    if (!ok()) return {};
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial shift state
    std::string out;
    buffer_.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
      char* outPtr = buffer_.data();
      size_t outLeft = buffer_.size();
      size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer_.data(), outPtr - buffer_.data());
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence): skip one input unit.
        out += replacement;
        if (replaced) ++*replaced;
        size_t skip = inLeft < inputUnit ? inLeft : inputUnit;
        inPtr += skip;
        inLeft -= skip;
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
  std::vector<char> buffer_;
};

bool IsAscii(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

bool IsAscii(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0x80) return false;
  }
  return true;
}

std::string Ucs4Bytes(const QString& text) {
  QList<uint> ucs4 = text.toUcs4();
  return std::string(reinterpret_cast<const char*>(ucs4.data()), ucs4.size() * 4);
}

}  // namespace

// ASCII is the same in code page 949, UTF-8 and Latin-1, so it needs no converter; most
// settings values, protocol fields and paths are ASCII.
QString Cp949ToQString(const AnsiString& text) {
  if (text.empty()) return {};
  if (IsAscii(text.data(), text.size())) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  thread_local Converter converter("UTF-8", "CP949");
  std::string utf8 = converter.Convert(text, "\xEF\xBF\xBD", 1);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

AnsiString QStringToCp949(const QString& text) {
  if (text.isEmpty()) return {};
  if (IsAscii(text)) return text.toLatin1().toStdString();
  // UTF-32 input so that one skip drops exactly one character.
  thread_local Converter converter("CP949", "UTF-32LE");
  return converter.Convert(Ucs4Bytes(text), "?", 4);
}

bool QStringToCp949Exact(const QString& text, AnsiString& out) {
  out.clear();
  if (text.isEmpty()) return true;
  if (IsAscii(text)) {
    out = text.toLatin1().toStdString();
    return true;
  }
  thread_local Converter converter("CP949", "UTF-32LE");
  int replaced = 0;
  out = converter.Convert(Ucs4Bytes(text), "?", 4, &replaced);
  // A character the code page maps to the code of another (a compatibility form) would be
  // read back as that other one: only a round trip proves the text is held as it is.
  return replaced == 0 && Cp949ToQString(out) == text;
}

std::string QStringToJohab(const QString& text) {
  if (text.isEmpty()) return {};
  thread_local Converter converter("JOHAB", "UTF-32LE");
  return converter.Convert(Ucs4Bytes(text), "", 4);
}

namespace {

// One conversion of a few bytes with a handle kept open (opening one costs far more than
// converting a character); 0 unless the result is exactly two bytes.
uint16_t TwoByteResult(iconv_t cd, const char* in, size_t inLength) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char out[8];
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = inLength, outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return 0;
  if (inLeft != 0 || outPtr - out != 2) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
}

}  // namespace

uint16_t Cp949PairToJohab(uint8_t lead, uint8_t trail) {
  // Every pair is converted once; -1 marks a pair not yet asked for.
  static std::vector<int32_t> memo(65536, -1);
  static iconv_t cd = iconv_open("JOHAB", "CP949");
  int32_t& slot = memo[static_cast<size_t>(lead) << 8 | trail];
  if (slot < 0) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    slot = TwoByteResult(cd, in, 2);
  }
  return static_cast<uint16_t>(slot);
}

uint16_t UnicodeToJohab(char32_t character) {
  static QHash<char32_t, uint16_t> memo;
  static iconv_t cd = iconv_open("JOHAB", "UTF-32LE");
  auto it = memo.constFind(character);
  if (it != memo.constEnd()) return *it;
  const uint32_t c = character;
  const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                      static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
  const uint16_t code = TwoByteResult(cd, in, 4);
  memo.insert(character, code);
  return code;
}

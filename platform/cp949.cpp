#include "platform/cp949.h"

#include <iconv.h>

#include <QHash>
#include <QList>
#include <cerrno>
#include <vector>

namespace {

// Converts with iconv; an unconvertible input byte or character becomes `replacement`.
std::string Convert(const char* to, const char* from, const std::string& in,
                    const std::string& replacement, size_t inputUnit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), outPtr - buffer.data());
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence): skip one input unit.
      out += replacement;
      size_t skip = inLeft < inputUnit ? inLeft : inputUnit;
      inPtr += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

QString Cp949ToQString(const AnsiString& text) {
  if (text.empty()) return {};
  std::string utf8 = Convert("UTF-8", "CP949", text, "\xEF\xBF\xBD", 1);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

AnsiString QStringToCp949(const QString& text) {
  if (text.isEmpty()) return {};
  // UTF-32 input so that one skip drops exactly one character.
  QList<uint> ucs4 = text.toUcs4();
  std::string in(reinterpret_cast<const char*>(ucs4.data()), ucs4.size() * 4);
  return Convert("CP949", "UTF-32LE", in, "?", 4);
}

std::string QStringToJohab(const QString& text) {
  if (text.isEmpty()) return {};
  QList<uint> ucs4 = text.toUcs4();
  std::string in(reinterpret_cast<const char*>(ucs4.data()), ucs4.size() * 4);
  return Convert("JOHAB", "UTF-32LE", in, "", 4);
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

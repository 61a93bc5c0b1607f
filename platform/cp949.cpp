#include "platform/cp949.h"

#include <iconv.h>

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

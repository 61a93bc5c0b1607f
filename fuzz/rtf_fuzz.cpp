// Any bytes through the rich-text reader: it never reads past them, and bytes that do not
// begin as rich text leave the document empty.
#include <QTextDocument>
#include <cstdlib>

#include "fuzz_support.h"
#include "playback/rtf_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QTextDocument doc;
  doc.setPlainText("left from before");
  if (!ReadRtf(bytes, &doc) && !doc.isEmpty()) std::abort();
  return 0;
}

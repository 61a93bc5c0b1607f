#include "hostlink/rle.h"

#include <cstring>

#include "core/form_main.h"

namespace {

// Walks the code, calling onRun(value, count) for each decoded run in order.
template <typename OnRun>
void Walk(const uint8_t* source, int sourceLength, OnRun onRun) {
  int i = 0;
  while (i < sourceLength) {
    const uint8_t c = source[i++];
    if (c != kRleEscape) {
      onRun(c, 1);
      continue;
    }
    if (i >= sourceLength) return;  // cut escape
    const uint8_t v = source[i++];
    if (v == kRleEscape) {
      onRun(v, 1);
      continue;
    }
    if (i >= sourceLength) return;  // cut run
    onRun(v, source[i++]);
  }
}

}  // namespace

// The decoded bytes leave in input order, so they are written straight to the destination;
// a first pass sizes the block so that a block too big for it is refused whole.
int RleDecode(const uint8_t* source, int sourceLength, uint8_t* destination, int capacity) {
  if (sourceLength <= 0) return 0;
  long total = 0;
  Walk(source, sourceLength, [&](uint8_t, int n) { total += n; });
  if (total > capacity) return -1;
  int out = 0;
  Walk(source, sourceLength, [&](uint8_t v, int n) {
    // A run of 0 writes nothing; the destination may then be null (capacity 0).
    if (n == 0) return;
    std::memset(destination + out, v, static_cast<size_t>(n));
    out += n;
  });
  return out;
}

int TFormMain::RleDecodeBlock(const uint8_t* source, int sourceLength, uint8_t* destination,
                              int capacity) {
  const int written = RleDecode(source, sourceLength, destination, capacity);
  if (written < 0)
    WriteLog("",
             "RLE block of " + std::to_string(sourceLength) + " bytes exceeds " +
                 std::to_string(capacity) + " bytes [FAIL]",
             kLogRed);
  return written;
}

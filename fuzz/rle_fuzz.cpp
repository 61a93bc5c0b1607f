// The RLE decoder on any block and any capacity: it writes only inside the capacity it is
// given (the buffer is exactly that size, so AddressSanitizer sees any byte past it), writes
// nothing when it refuses, and decodes what the host's encoder makes back to the input.
#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostlink/rle.h"
#include "tools/host-sim/rle_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int capacity = data[0] | data[1] << 8;
  const uint8_t* block = data + 2;
  const int length = static_cast<int>(size - 2);

  std::vector<uint8_t> out(static_cast<size_t>(capacity), 0xA5);
  std::vector<uint8_t> exact(block, block + length);  // no byte past the source is readable
  const int n = RleDecode(exact.data(), length, out.data(), capacity);
  if (n < -1 || n > capacity) std::abort();
  if (n == -1) {
    for (uint8_t b : out)
      if (b != 0xA5) std::abort();
  }

  const QByteArray plain(reinterpret_cast<const char*>(block), length);
  const QByteArray coded = hostsim::RleEncode(plain);
  std::vector<uint8_t> back(static_cast<size_t>(length));
  const int m = RleDecode(reinterpret_cast<const uint8_t*>(coded.constData()),
                          static_cast<int>(coded.size()), back.data(), length);
  if (m != length ||
      (length > 0 && std::memcmp(back.data(), block, static_cast<size_t>(length)) != 0))
    std::abort();
  return 0;
}

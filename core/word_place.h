#pragma once
// Where a word stands in the order words came, shared by the play decision and the board's
// queue (a request keeps the place of the host word that asked it).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>

// The millisecond tick at which the word came, and, for words of the same millisecond, the
// order they were decided in.  {0, 0} is before any.
struct WordPlace {
  int64_t at = 0;
  uint64_t seq = 0;
  friend bool operator<(const WordPlace& a, const WordPlace& b) {
    return std::tie(a.at, a.seq) < std::tie(b.at, b.seq);
  }
  friend bool operator==(const WordPlace& a, const WordPlace& b) {
    return a.at == b.at && a.seq == b.seq;
  }
};

// The place of the byte `k` bytes after the one placed at `first`: a read's bytes are placed
// together, one order number each (DecideWords in the play decision).
inline WordPlace WordPlaceAfter(WordPlace first, uint64_t k) {
  return WordPlace{first.at, first.seq + k};
}

// Bytes placed from `first` of which the first `spread` have a place each and the rest share
// the last of those (a coarse run: bytes a source's bounded counts could not give places of
// their own, placed no later than they came).  kEveryBytePlaced: each byte its own.
inline constexpr uint64_t kEveryBytePlaced = std::numeric_limits<uint64_t>::max();
inline WordPlace WordPlaceAfter(WordPlace first, uint64_t k, uint64_t spread) {
  return WordPlaceAfter(first, spread == 0 ? 0 : std::min(k, spread - 1));
}
// The places of the bytes from the k-th on of such bytes: their first's, and their spread.
inline uint64_t SpreadAfter(uint64_t spread, uint64_t k) {
  return spread > k ? spread - k : 1;
}

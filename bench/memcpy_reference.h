#pragma once
// The reference of the display-tick budgets: a plain memcpy of one 1024 x 512 frame (32-bit
// pixels, 2 MiB) from one buffer into another, measured in the same run as the ticks.  A
// tick's "x_memcpy" counter is its time per frame divided by this one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_reference {

constexpr size_t kFrameBytes = size_t{1024} * 512 * 4;

inline void CopyFrame(std::vector<uint32_t>& to, const std::vector<uint32_t>& from) {
  std::memcpy(to.data(), from.data(), kFrameBytes);
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
}

// Seconds per copy: the median of 15 batches of 50 copies, after a warm-up.
inline double MeasureMemcpySeconds() {
  std::vector<uint32_t> from(kFrameBytes / 4, 0xFF102030u), to(kFrameBytes / 4, 0);
  for (int i = 0; i < 20; ++i) CopyFrame(to, from);
  std::vector<double> batches;
  for (int b = 0; b < 15; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) CopyFrame(to, from);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    batches.push_back(took.count() / 50);
  }
  std::nth_element(batches.begin(), batches.begin() + 7, batches.end());
  return batches[7];
}

// Measured once, when first asked (before the first tick row runs).
inline double MemcpySeconds() {
  static const double seconds = MeasureMemcpySeconds();
  return seconds;
}

// Wall time of a row's timing loop: start it before `for (auto _ : state)`, call Stop after;
// sets the row's counter x_memcpy, its time per iteration over the memcpy reference.
class RatioTimer {
 public:
  explicit RatioTimer(benchmark::State& state)
      : state_(state), start_(std::chrono::steady_clock::now()) {}
  void Stop() {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    const double iterations = static_cast<double>(std::max<int64_t>(state_.iterations(), 1));
    state_.counters["x_memcpy"] = took.count() / iterations / MemcpySeconds();
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

// The reference itself as a row ("Memcpy1024x512"), with its own ratio (about 1).
inline void MemcpyRow(benchmark::State& state) {
  std::vector<uint32_t> from(kFrameBytes / 4, 0xFF102030u), to(kFrameBytes / 4, 0);
  RatioTimer ratio(state);
  for (auto _ : state) CopyFrame(to, from);
  ratio.Stop();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kFrameBytes));
}

}  // namespace bench_reference

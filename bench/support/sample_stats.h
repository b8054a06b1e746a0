// Per-iteration samples of a benchmark, reported as the median, lowest and
// highest value in milliseconds (Google Benchmark itself reports means).
#ifndef SPMORV_BENCH_SUPPORT_SAMPLE_STATS_H_
#define SPMORV_BENCH_SUPPORT_SAMPLE_STATS_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace spmorv::bench {

class SampleStats {
 public:
  void Add(double seconds) { samples_.push_back(seconds); }

  // Sets the counters median_ms, min_ms, max_ms and samples.
  void Report(benchmark::State& state) const {
    if (samples_.empty()) return;
    std::vector<double> s = samples_;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    const double median = n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    state.counters["median_ms"] = median * 1e3;
    state.counters["min_ms"] = s.front() * 1e3;
    state.counters["max_ms"] = s.back() * 1e3;
    state.counters["samples"] = static_cast<double>(n);
  }

 private:
  std::vector<double> samples_;
};

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_SAMPLE_STATS_H_

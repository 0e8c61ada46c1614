// Times and medians, as every benchmark here reports them.
#ifndef ORVANE_BENCH_TIMING_H_
#define ORVANE_BENCH_TIMING_H_

#include <algorithm>
#include <chrono>
#include <vector>

namespace orvane::bench {

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace orvane::bench

#endif  // ORVANE_BENCH_TIMING_H_

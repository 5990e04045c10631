#pragma once
// What the sound benchmarks share: spreads of figures, the process's
// processor time, and a fatal-error reporter that stops the run.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tavlo::bench {

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[index];
}

// One line: the median, p99 and largest of `values`, in milliseconds.
inline void PrintSpread(const char* what, const std::vector<double>& values) {
  std::printf("  %-34s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu)\n", what,
              Percentile(values, 0.5), Percentile(values, 0.99),
              values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()),
              values.size());
}

inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace tavlo::bench

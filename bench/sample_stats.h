#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kelo::bench {

// The sample at `fraction` (0.5: the median, 0.99: the 99th percentile) of `samples`, nearest rank.
inline double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[rank];
}

// CPU time of the calling thread, in milliseconds: what the work measured cost, without the time other
// processes on this shared machine held the processor.
inline double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

}  // namespace kelo::bench

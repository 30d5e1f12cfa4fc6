// What the host benchmarks share of the bus and of their figures: a private connection to a
// bus, whether a name has an owner (tests/support/BusNames.h), durations in milliseconds and
// percentiles. Any thread.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/BusNames.h"

namespace ondrel::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t const i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

using ondrel::testing::ConnectToBus;
using ondrel::testing::Owned;

}  // namespace ondrel::bench

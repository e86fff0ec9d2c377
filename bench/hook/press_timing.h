#pragma once
// What the monitor's benches share: time and its figures, beside the input
// sent through XTest and the waits for windows (x_input.h).
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "hook/x_input.h"

namespace varnok::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace varnok::bench

#pragma once
// Medians and 90th percentiles of a bench's samples.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace varnok::bench {

struct Figures {
  double median = 0, p90 = 0;
  std::size_t n = 0;
};

inline Figures Summarise(std::vector<double> v) {
  Figures f;
  f.n = v.size();
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.median = v[v.size() / 2];
  f.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
  return f;
}

}  // namespace varnok::bench

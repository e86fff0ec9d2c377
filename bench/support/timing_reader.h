#pragma once
// The real reader, with the moments of every FindCard kept: a bench tells
// from them which polling pass found a card and what sleeps were due.
#include <chrono>
#include <mutex>
#include <vector>

#include "support/forwarding_reader.h"

namespace varnok::bench {

class TimingReader : public test::ForwardingReader {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimingReader(scan::CardReader& real) : ForwardingReader(real) {}
  struct Find {
    Clock::time_point start, end;
    int result;
  };
  std::vector<Find> Finds() const {
    std::lock_guard lock(mutex_);
    return finds_;
  }
  int FindCard(uint32_t* serial) override {
    const auto start = Clock::now();
    const int r = real_.FindCard(serial);
    const auto end = Clock::now();
    std::lock_guard lock(mutex_);
    finds_.push_back({start, end, r});
    return r;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Find> finds_;
};

}  // namespace varnok::bench

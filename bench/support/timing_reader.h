#pragma once
// The real reader, with the moments of every FindCard kept: a bench tells
// from them which polling pass found a card and what sleeps were due.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/forwarding_reader.h"

namespace varnok::bench {

// Polls `f` every 0.2 ms until it holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()>& f, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return f();
}

// The waits and sleeps of one polling pass of the scan worker in keystroke
// mode: the stop wait, the pause wait, the sleep and TimeSpan.
inline int PassSleepsMs(int timeSpan) { return 100 + 10 + 10 + timeSpan; }

class TimingReader : public test::ForwardingReader {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimingReader(platform::CardReader& real) : ForwardingReader(real) {}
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

  // For a card placed at `placed`: when the sleeps of the pass that found it
  // were over. The last search that found nothing before the finding one
  // ended the pass before; from there a whole pass of sleeps was due.
  Clock::time_point SleepsEnd(Clock::time_point placed, int passSleepsMs) const {
    const auto finds = Finds();
    Clock::time_point found{}, lastEmpty{};
    for (const auto& f : finds)
      if (f.result > 0 && f.end >= placed) {
        found = f.start;
        break;
      }
    for (const auto& f : finds)
      if (f.result <= 0 && f.end <= found) lastEmpty = f.end;
    return lastEmpty + std::chrono::milliseconds(passSleepsMs);
  }

  // Waits up to `ms` until a search begun after `since` found nothing: the
  // card taken off has been seen as gone.
  bool WaitForEmptySearch(Clock::time_point since, int ms) const {
    return WaitFor(
        [&] {
          for (const auto& f : Finds())
            if (f.start > since && f.result <= 0) return true;
          return false;
        },
        ms);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Find> finds_;
};

}  // namespace varnok::bench

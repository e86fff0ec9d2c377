#pragma once
// A key injector for tests and benchmarks: records every sequence it is
// given, optionally sleeping through the pauses as a real one would.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/key_injector.h"

namespace varnok::platform {

class RecordingKeyInjector : public KeyInjector {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  explicit RecordingKeyInjector(bool keepTime = false) : keepTime_(keepTime) {}

  bool Execute(const KeySequence& steps) override;

  // What Execute answers (true unless set).
  void SetResult(bool ok);
  // Every sequence executed, in order.
  std::vector<KeySequence> Sequences() const;
  // The key steps of all sequences, pauses left out.
  KeySequence Keys() const;
  std::size_t Count() const;
  void Clear();
  // True when at least `n` sequences have been executed within `ms`.
  bool WaitForCount(std::size_t n, int ms) const;
  // When the last key step of the last sequence was executed.
  SteadyTime LastKeyTime() const;

 private:
  bool keepTime_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool result_ = true;
  std::vector<KeySequence> sequences_;
  SteadyTime lastKey_{};
};

}  // namespace varnok::platform

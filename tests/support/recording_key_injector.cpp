#include "support/recording_key_injector.h"

#include <thread>

namespace varnok::platform {

bool RecordingKeyInjector::Execute(const KeySequence& steps) {
  SteadyTime lastKey{};
  bool anyKey = false;
  for (const KeyStep& step : steps) {
    if (step.kind == KeyStep::Kind::Pause) {
      if (keepTime_ && step.ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
    } else {
      lastKey = std::chrono::steady_clock::now();
      anyKey = true;
    }
  }
  bool result;
  {
    std::lock_guard lock(mutex_);
    sequences_.push_back(steps);
    if (anyKey) lastKey_ = lastKey;
    result = result_;
  }
  cv_.notify_all();
  return result;
}

void RecordingKeyInjector::SetResult(bool ok) {
  std::lock_guard lock(mutex_);
  result_ = ok;
}

std::vector<KeySequence> RecordingKeyInjector::Sequences() const {
  std::lock_guard lock(mutex_);
  return sequences_;
}

KeySequence RecordingKeyInjector::Keys() const {
  std::lock_guard lock(mutex_);
  KeySequence keys;
  for (const auto& seq : sequences_)
    for (const auto& step : seq)
      if (step.kind == KeyStep::Kind::Key) keys.push_back(step);
  return keys;
}

std::size_t RecordingKeyInjector::Count() const {
  std::lock_guard lock(mutex_);
  return sequences_.size();
}

void RecordingKeyInjector::Clear() {
  std::lock_guard lock(mutex_);
  sequences_.clear();
  lastKey_ = {};
}

bool RecordingKeyInjector::WaitForCount(std::size_t n, int ms) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sequences_.size() >= n; });
}

RecordingKeyInjector::SteadyTime RecordingKeyInjector::LastKeyTime() const {
  std::lock_guard lock(mutex_);
  return lastKey_;
}

}  // namespace varnok::platform

#include "support/recording_beeper.h"

#include <chrono>
#include <thread>

namespace varnok::platform {

void RecordingBeeper::Beep(int hz, int ms) {
  {
    std::lock_guard lock(mutex_);
    beeps_.emplace_back(hz, ms);
  }
  if (keepTime_ && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RecordingBeeper::MessageBeep() {
  std::lock_guard lock(mutex_);
  beeps_.emplace_back(0, 0);
}

std::vector<std::pair<int, int>> RecordingBeeper::Beeps() const {
  std::lock_guard lock(mutex_);
  return beeps_;
}

void RecordingBeeper::Clear() {
  std::lock_guard lock(mutex_);
  beeps_.clear();
}

}  // namespace varnok::platform

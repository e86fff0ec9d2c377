#pragma once
// A beeper that records every beep; waits the beep's length only when asked
// to.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/beeper.h"

namespace varnok::platform {

class RecordingBeeper : public Beeper {
 public:
  explicit RecordingBeeper(bool keepTime = false) : keepTime_(keepTime) {}
  void Beep(int hz, int ms) override;
  void MessageBeep() override;
  // (hz, ms) per beep; a message beep is recorded as (0, 0).
  std::vector<std::pair<int, int>> Beeps() const;
  void Clear();

 private:
  bool keepTime_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> beeps_;
};

}  // namespace varnok::platform

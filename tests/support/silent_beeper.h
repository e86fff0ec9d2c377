#pragma once
// A beeper that keeps the time of every beep without a sound.
#include <chrono>
#include <thread>

#include "platform/beeper.h"

namespace varnok::test {

class SilentBeeper : public platform::Beeper {
 public:
  void Beep(int, int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void MessageBeep() override {}
};

}  // namespace varnok::test

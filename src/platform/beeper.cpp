#include "platform/beeper.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace varnok::platform {
namespace {
SilentBeeper g_silent;
std::atomic<Beeper*> g_beeper{nullptr};
}  // namespace

Beeper& CurrentBeeper() {
  Beeper* b = g_beeper.load();
  return b ? *b : g_silent;
}

void SetBeeper(Beeper* beeper) { g_beeper.store(beeper); }

void SilentBeeper::Beep(int, int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace varnok::platform

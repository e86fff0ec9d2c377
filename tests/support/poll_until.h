#pragma once
// Waiting in a test without an event loop: for another process, a thread or
// a file. Every wait has a deadline; the condition is asked again at each
// step, and not after it said so.
#include <chrono>
#include <functional>
#include <thread>

namespace varnok::test {

// Asks `done` every `stepMs` until it holds or `ms` have passed; whether it held.
inline bool PollUntil(const std::function<bool()>& done, int ms = 5000, int stepMs = 50) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

// For a time in which something must NOT happen: asks `holds` every
// `stepMs` for `ms`; false as soon as it stops holding (the test need not
// sit out the rest of the window to see the fault).
inline bool HoldsFor(const std::function<bool()>& holds, int ms, int stepMs = 50) {
  return !PollUntil([&] { return !holds(); }, ms, stepMs);
}

}  // namespace varnok::test

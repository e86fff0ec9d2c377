#include "app/output_switch.h"

#include <chrono>
#include <thread>

namespace varnok::app {
namespace {

// After the change the command lets the worker see it, then takes the output
// as on when the event is still clear after the confirmation wait (which
// lasts its whole length then: nothing else sets the event meanwhile).
constexpr int kSettleMs = 10;
constexpr int kConfirmWaitMs = 500;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool OutputSwitch::Toggle(bool on) {
  platform::ManualResetEvent* pause = ctx_.PauseEvent.get();
  if (!pause) return on;
  if (on)
    pause->Set();
  else
    pause->Reset();
  SleepMs(kSettleMs);
  return !pause->Wait(kConfirmWaitMs);
}

void OutputSwitch::AfterRestart(bool on) {
  if (on && ctx_.PauseEvent) ctx_.PauseEvent->Reset();
}

bool OutputSwitch::PauseForDialog(bool workerRunning) {
  platform::ManualResetEvent* pause = ctx_.PauseEvent.get();
  const bool outputOff = pause && pause->Wait(10);
  if (workerRunning && !outputOff && pause) pause->Set();
  return outputOff;
}

void OutputSwitch::RestoreAfterDialog(bool workerRunning, bool outputOff) {
  platform::ManualResetEvent* pause = ctx_.PauseEvent.get();  // a restarted worker has new events
  if (workerRunning && pause) {
    if (outputOff)
      pause->Set();
    else
      pause->Reset();
  }
}

}  // namespace varnok::app

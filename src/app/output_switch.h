#pragma once
// The output command over the worker's pause event: output is on while the
// worker is not paused. A worker not started yet has no event: then nothing
// changes.
#include "scan/worker_context.h"

namespace varnok::app {

class OutputSwitch {
 public:
  explicit OutputSwitch(scan::WorkerContext& ctx) : ctx_(ctx) {}

  // The command, with the menu item checked (`on`) or not: turns the output
  // the other way and gives whether it is on afterwards.
  bool Toggle(bool on);
  // A new worker starts paused: output goes on again when it was on (`on`).
  void AfterRestart(bool on);
  // Output stays off while the operator is in a dialog: true when it was off
  // already, which RestoreAfterDialog keeps.
  bool PauseForDialog(bool workerRunning);
  void RestoreAfterDialog(bool workerRunning, bool outputOff);

 private:
  scan::WorkerContext& ctx_;
};

}  // namespace varnok::app

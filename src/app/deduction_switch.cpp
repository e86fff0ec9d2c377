#include "app/deduction_switch.h"

#include <chrono>
#include <thread>

#include "app/monitor_status.h"
#include "log/run_log.h"

namespace varnok::app {

CDeductionSwitch::CDeductionSwitch(QWidget* window, CKeyHookLib& hook, platform::Beeper& beeper,
                                   const config::ProcessSettings& process,
                                   std::function<deduct::CDeductDlg*()> dialog)
    : hook_(hook), beeper_(beeper), process_(process), dialog_(std::move(dialog)), clearance_(window) {}

bool CDeductionSwitch::Start() {
  if (!active_.Wait(500)) {
    deduct::CDeductDlg* dlg = dialog_();
    // The deduction dialog's amount field gets the library's notifications.
    if (hook_.StartHook(dlg ? dlg->AmountHandle() : 0) != 0) {
      active_.Set();
      beeper_.Play(platform::kSwitchTone);
      hook_.ContinueHook();
      if (dlg) dlg->MonitoringActive = 1;
      clearance_.Check(process_.HookTargets);
    } else if (hook_.Present()) {
      log::WriteLog(MonitorStartFailure(), log::kLevelConnect);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return active_.Wait(500);
}

bool CDeductionSwitch::Pause() {
  if (deduct::CDeductDlg* dlg = dialog_()) dlg->MonitoringActive = 0;
  hook_.PauseHook();
  active_.Reset();
  beeper_.Play(platform::kSwitchTone);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return active_.Wait(500);
}

}  // namespace varnok::app

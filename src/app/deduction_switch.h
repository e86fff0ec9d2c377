#pragma once
// The deduction command's two sides: watching the charging program's charge
// buttons starts (the hook library told which field gets the amount, the
// window moved off the watched buttons) or pauses. The active event is set
// while the watching runs; the customer record points the other parts at it.
#include <QWidget>
#include <functional>

#include "app/libraries.h"
#include "app/watched_clearance.h"
#include "config/settings.h"
#include "deduct/deduct_dlg.h"
#include "platform/beeper.h"
#include "platform/event.h"

namespace varnok::app {

class CDeductionSwitch {
 public:
  // `dialog` gives the deduction dialog, null before it exists.
  CDeductionSwitch(QWidget* window, CKeyHookLib& hook, platform::Beeper& beeper,
                   const config::ProcessSettings& process, std::function<deduct::CDeductDlg*()> dialog);

  // Each gives whether the watching runs afterwards.
  bool Start();
  bool Pause();

  platform::ManualResetEvent& Active() { return active_; }

 private:
  CKeyHookLib& hook_;
  platform::Beeper& beeper_;
  const config::ProcessSettings& process_;
  std::function<deduct::CDeductDlg*()> dialog_;
  platform::ManualResetEvent active_;
  // Keeps the window off the watched buttons; waits for its look when it
  // goes, before the window does.
  WatchedClearance clearance_;
};

}  // namespace varnok::app

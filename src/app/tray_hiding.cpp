#include "app/tray_hiding.h"

#include "res/strings.h"

namespace varnok::app {

void TrayHiding::StartUp() {
  if (!hidden_) return;
  if (tray_.Add(icon_, toolTip_())) {
    startedHidden_ = true;
    return;
  }
  hidden_ = 0;
  menu_.SetChecked(res::kIdHide, false);
  hideWhenTrayAppears_ = true;
  tray_.WatchForTray();
}

void TrayHiding::Toggle() {
  if (!menu_.Checked(res::kIdHide)) {
    if (IntoTray()) hideWhenTrayAppears_ = false;
  } else {
    window_.show();
    tray_.Delete();
    menu_.SetChecked(res::kIdHide, false);
    hidden_ = 0;
    hideWhenTrayAppears_ = false;  // the operator's choice now
  }
}

void TrayHiding::TrayAppeared() {
  if (!hideWhenTrayAppears_) return;
  if (hidden_) {
    hideWhenTrayAppears_ = false;
    return;
  }
  if (!IntoTray()) {
    tray_.WatchForTray();  // not usable yet: keep watching
    return;
  }
  hideWhenTrayAppears_ = false;
}

bool TrayHiding::IntoTray() {
  if (!tray_.Add(icon_, toolTip_())) return false;
  window_.hide();
  menu_.SetChecked(res::kIdHide, true);
  hidden_ = 1;
  return true;
}

}  // namespace varnok::app

#pragma once
// What the main window owns for the other parts, which hold references to
// it. The window has it as a base, so that it is built before every member
// and goes after them: a part that refers to it can never see it unbuilt.
#include "app/libraries.h"
#include "config/settings.h"
#include "display/info_dlg.h"
#include "display/tip_dlg.h"
#include "platform/beeper.h"
#include "platform/boxes.h"
#include "scan/customer_record.h"
#include "scan/worker_context.h"

namespace varnok::app {

struct MainWindowState {
  // Loads the hook and web-service libraries (saying in `boxes` what
  // failed); the two windows are created hidden. Every part beeps on
  // `beeper`.
  MainWindowState(platform::Boxes& boxes, platform::Beeper& beeper);

  platform::Boxes& boxes_;
  platform::Beeper& beeper_;

  scan::CustomerRecord record_;      // the customer on the card being handled
  config::ProcessSettings process_;  // USEHOOK, TermID and the watched buttons
  config::MainWindowSettings main_;  // WebServiceUrl, the ten colours, LOGIN, Hidden
  scan::WorkerContext ctx_;
  // In the order of their construction.
  display::CTipDlg tip_;
  CKeyHookLib hookLib_;
  display::CInfoDlg info_;
  CWebServiceLib webLib_;
};

}  // namespace varnok::app

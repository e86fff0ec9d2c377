#pragma once
// The customer's verification as the main window runs it: the identity
// database, the lookups over it and over the web service, and the handler of
// the worker's notifications, which shows what they found in the
// information window.
#include <functional>

#include "app/app_lookups.h"
#include "app/main_window_state.h"
#include "verify/dispatcher.h"
#include "verify/identity_db.h"
#include "verify/login_retry.h"

namespace varnok::app {

struct Verification {
  // `restartTimer1` (re)starts the main window's timer that hides the
  // information window; the identity database's background log-ins run on
  // `retryTimers` (QTimers when empty).
  Verification(MainWindowState& state, std::function<void()> restartTimer1, verify::RetryTimerFactory retryTimers);

  // In the order of their construction: each refers to those before it.
  verify::CIdentityDb db;
  AppLookups lookups;
  verify::CScanNotifyHandler handler;
};

}  // namespace varnok::app

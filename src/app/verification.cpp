#include "app/verification.h"

#include <utility>

#include "platform/clock.h"

namespace varnok::app {

Verification::Verification(MainWindowState& s, std::function<void()> restartTimer1,
                           verify::RetryTimerFactory retryTimers)
    : db(s.tip_, s.ctx_.Settings, s.record_, s.ctx_.OutputAllowed,
         {s.beeper_, platform::SystemClock(), std::move(retryTimers)}),
      lookups(db, s.webLib_, s.ctx_.Settings, s.main_.WebServiceUrl, s.record_, s.ctx_.OutputAllowed),
      handler({s.ctx_, s.main_, s.record_, [&info = s.info_](const display::InfoUpdate& u) { info.Apply(u); },
               s.tip_, lookups, std::move(restartTimer1), s.beeper_}) {}

}  // namespace varnok::app

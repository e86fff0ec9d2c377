#include "app/verification.h"

#include <utility>

namespace varnok::app {

Verification::Verification(MainWindowState& s, std::function<void()> restartTimer1)
    : db(s.tip_, s.ctx_.Settings, s.record_, s.ctx_.OutputAllowed),
      lookups(db, s.webLib_, s.ctx_.Settings, s.main_.WebServiceUrl, s.record_, s.ctx_.OutputAllowed),
      handler({s.ctx_, s.main_, s.record_, [&info = s.info_](const display::InfoUpdate& u) { info.Apply(u); },
               s.tip_, lookups, std::move(restartTimer1)}) {}

}  // namespace varnok::app

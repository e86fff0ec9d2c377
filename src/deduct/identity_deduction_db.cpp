#include "deduct/identity_deduction_db.h"

#include "log/run_log.h"
#include "verify/ado.h"

namespace varnok::deduct {

DeductionDb::Outcome IdentityDeductionDb::Run(const Job& job, bool connect, const char* label) {
  if (!db_.DbConnected() && (!connect || !db_.ConnectIdentityDb())) return Outcome::NotConnected;
  verify::AdoConnection* c = db_.Connection();
  if (!c || c->State() != verify::adStateOpen) return Outcome::NotConnected;
  try {
    job(*c);
    return Outcome::Done;
  } catch (const log::ComError& e) {
    log::LogComError(label, e);
    return e.hr == log::kHrQueryTimeout ? Outcome::TimedOut : Outcome::Failed;
  }
}

}  // namespace varnok::deduct

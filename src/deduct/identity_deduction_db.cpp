#include "deduct/identity_deduction_db.h"

#include "verify/ado.h"
#include "verify/com_error.h"

namespace varnok::deduct {

DeductionDb::Outcome IdentityDeductionDb::Run(const Job& job, bool connect, const char* label) {
  if (!db_.DbConnected() && (!connect || !db_.ConnectIdentityDb())) return Outcome::NotConnected;
  // On the connection's thread, waiting a bounded time: a copy of the job
  // goes there, as a job not answered in time runs on after this returns.
  try {
    switch (db_.RunOnConnection(job)) {
      case verify::JobOutcome::Done:
        return Outcome::Done;
      case verify::JobOutcome::TimedOut:
        verify::LogComError(label, verify::ComError(verify::kHrQueryTimeout, "The database did not answer in time."));
        return Outcome::TimedOut;
      case verify::JobOutcome::NotConnected:
      case verify::JobOutcome::Busy:
        return Outcome::NotConnected;
    }
  } catch (const verify::ComError& e) {
    verify::LogComError(label, e);
    return e.hr == verify::kHrQueryTimeout ? Outcome::TimedOut : Outcome::Failed;
  }
  return Outcome::Failed;
}

}  // namespace varnok::deduct

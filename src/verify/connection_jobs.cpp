// Jobs on the identity connection's database thread.
#include "verify/connection_jobs.h"

#include <exception>

#include "verify/db_side.h"
#include "verify/db_thread.h"

namespace varnok::verify {

JobOutcome RunOnSide(CDbThread& thread, const std::shared_ptr<DbSide>& side, std::function<void(DbSide&)> job,
                     std::chrono::milliseconds wait) {
  if (thread.Late()) return JobOutcome::Busy;
  auto ran = std::make_shared<bool>(false);
  const bool inTime = thread.Run(
      [job = std::move(job), ran, side] {
        if (!side->open) return;
        *ran = true;
        job(*side);
        side->Sync();
      },
      wait);
  if (!inTime) return JobOutcome::TimedOut;
  if (!*ran) return JobOutcome::NotConnected;
  return JobOutcome::Done;
}

JobOutcome RunOnOpenConnection(CDbThread& thread, const std::shared_ptr<DbSide>& side,
                               std::function<void(AdoConnection&)> job, std::chrono::milliseconds wait) {
  auto error = std::make_shared<std::exception_ptr>();
  const JobOutcome outcome = RunOnSide(
      thread, side,
      [job = std::move(job), error](DbSide& s) {
        try {
          job(*s.connection);
        } catch (...) {
          *error = std::current_exception();
        }
      },
      wait);
  if (outcome == JobOutcome::Done && *error) std::rethrow_exception(*error);
  return outcome;
}

void PostToSide(CDbThread& thread, const std::shared_ptr<DbSide>& side, std::function<void(AdoConnection*)> job) {
  thread.Post([job = std::move(job), side] {
    job(side->open ? side->connection.get() : nullptr);
    side->Sync();
  });
}

}  // namespace varnok::verify

#pragma once
// Jobs on the identity connection's database thread (verify/db_thread.h),
// handed over from the window thread: the lookups, and whatever the other
// users of the connection run on it (CIdentityDb::RunOnConnection and
// PostToConnection). A job runs only while the connection is open; the
// connection's flag is brought up to date after it.
#include <chrono>
#include <functional>
#include <memory>

namespace varnok::verify {

class AdoConnection;
class CDbThread;
struct DbSide;

enum class JobOutcome {
  Done,          // the job ran within the time-out
  NotConnected,  // no open connection: the job was not run
  TimedOut,      // not done in time: it runs on, its result is dropped
  Busy,          // the thread is still on a job somebody gave up on: not run
};

// Runs job(side) and waits for it up to `wait`. The job must own what it
// uses: after a time-out it runs on while the caller has moved on.
JobOutcome RunOnSide(CDbThread& thread, const std::shared_ptr<DbSide>& side, std::function<void(DbSide&)> job,
                     std::chrono::milliseconds wait);

// The same for a job on the connection alone; an exception the job throws
// is rethrown here.
JobOutcome RunOnOpenConnection(CDbThread& thread, const std::shared_ptr<DbSide>& side,
                               std::function<void(AdoConnection&)> job, std::chrono::milliseconds wait);

// Queues job(connection) without waiting; the connection is nullptr when it
// is not open at that moment.
void PostToSide(CDbThread& thread, const std::shared_ptr<DbSide>& side, std::function<void(AdoConnection*)> job);

}  // namespace varnok::verify

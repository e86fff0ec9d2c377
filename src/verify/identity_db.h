#pragma once
// The card system's identity database: its connection and the two customer
// lookups (classic and current schema) that fill the customer record from it.
//
// Threads. The connection lives on a database thread of its own, which runs
// every statement on it: the log-in, the lookups, and whatever else another
// part of the program hands it through RunOnConnection / PostToConnection.
// The window thread hands a job over and waits a bounded time for it (the
// hand-set key DBWaitMs, one second unless set), never dispatching events
// meanwhile. So the window never freezes for longer than that, even while
// the server accepts and never answers or stops answering in the middle of a
// session:
//   - a log-in not done in time goes on in the background; the tips and the
//     log lines of its outcome come when it ends (posted to the window
//     thread's event loop), and DbConnecting() stays true until then;
//   - after a failed log-in, new attempts are made in the background while
//     the settings ask for the database (DBConfirm bit 1): every 5 s, or,
//     while the server refuses the log-in itself (wrong user or password,
//     account locked), 5 s doubling to 5 minutes (verify/login_retry.h);
//     cards and idle notifications meanwhile are not held up by attempts of
//     their own. Those background attempts log a refused log-in once: the
//     first refusal writes its connecting line and the error, later ones
//     nothing until the outcome changes (another failure, or a line that the
//     database is connected again);
//   - a lookup not answered in time gives the result of a database that is
//     not connected ("服务器数据库未连接"); its late answer is dropped, and
//     the next card connects again first.
//
// Besides DBServerName, Database, DBUSER and DBPWD of section AUTOINPUT, the
// connection reads these hand-set keys of section SysMode at every attempt:
//   DBProvider        the provider of the connection string (default
//                     "SQLOLEDB.1"; "SQLite" makes DBServerName the database
//                     file, "PostgreSQL" makes it "host:port"; see
//                     verify/ado_provider.h)
//   DBConnectTimeout  seconds to log in (default 20)
//   DBQueryTimeout    seconds a statement may take (default 30)
//   DBWaitMs          milliseconds the window waits for a job (default 1000)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "config/scan_settings.h"
#include "display/tip_sink.h"
#include "platform/beeper.h"
#include "platform/clock.h"
#include "scan/customer_record.h"
#include "verify/connection_jobs.h"
#include "verify/com_error.h"
#include "verify/login_retry.h"

namespace varnok::verify {

class AdoConnection;
class AdoRecordset;

// What the connection sounds and keeps time with.
struct IdentityDbServices {
  IdentityDbServices(platform::Beeper& b, const platform::Clock& c = platform::SystemClock(), RetryTimerFactory r = {})
      : beeper(b), clock(c), retryTimers(std::move(r)) {}
  platform::Beeper& beeper;  // the message beep of a customer the lookup flags
  // Today for the expiry dates, and the age of the last failed log-in.
  const platform::Clock& clock;
  // Makes the timer of the background log-ins; empty: a QTimer of the
  // window thread.
  RetryTimerFactory retryTimers;
};

class CIdentityDb {
 public:
  // tip: the tip window; settings: the worker's settings (DisplayPhoto,
  // IDType, DBConfirm, ...); record: the process-wide customer record;
  // outputAllowed: the worker context's OutputAllowed flag. Construct it on
  // the window thread: that is where the outcome of late work is reported.
  CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
              std::atomic<int32_t>& outputAllowed, IdentityDbServices services);
  ~CIdentityDb();
  CIdentityDb(const CIdentityDb&) = delete;
  CIdentityDb& operator=(const CIdentityDb&) = delete;

  // Opens the connection from the settings file (an open one is closed and
  // opened again); true when it is open afterwards. It tries at once, and a
  // refused log-in's back-off starts afresh from it. Waits for the log-in at
  // most DBWaitMs after the attempt began; an attempt already under way is
  // not started twice, its outcome is waited for in the same way (unless
  // the settings have changed since it began: then a new attempt follows it
  // and the old one's outcome only goes to the run log).
  bool ConnectIdentityDb();
  // What a verification or an idle notification does first when the
  // connection is not open: as ConnectIdentityDb, except that it keeps to
  // the background schedule - shortly after a failed attempt, and all the
  // while a refused log-in backs off, it makes none and returns false at
  // once - and does not start the back-off afresh.
  bool ConnectBeforeLookup();
  // Look the card's customer up (classic / current schema) and refine the
  // record and OutputAllowed from the database. False when not connected,
  // when the card's numbers are not integers (or "0"), after a data-access
  // error or when the answer did not come in time; the classic lookup also
  // when there is no such customer.
  bool LookupClassic();
  bool LookupCurrent();
  // Closes the recordset if open, then the connection; stops the background
  // attempts. Does not wait for a job that is still running.
  void CloseAll();

  bool DbConnected() const;
  bool DbConnecting() const;
  // Idle notifications counted since the last reconnection attempt.
  int& IdleCount();

  // The connection time-out in seconds used by ConnectIdentityDb (20 unless
  // changed; the hand-set key DBConnectTimeout of section SysMode wins).
  void SetConnectTimeoutSeconds(int seconds);
  // How long the window waits for a job (DBWaitMs as last read).
  std::chrono::milliseconds WaitLimit() const;

  // ------------------------------------------------ the connection's thread
  //
  // For the other users of the identity connection (the deduction record,
  // a forwarder of stored records). Call these on the window thread.
  //
  // RunOnConnection runs job(connection) on the database thread while the
  // connection is open, and waits for it up to `timeout` (WaitLimit() when
  // zero). The job gets the open connection and may use every operation of
  // it (Execute, BeginTrans ... RollbackTrans) and recordsets opened on it;
  // it must not keep them past its end. It must own what it uses (capture by
  // value or through shared pointers): after a time-out it runs on while the
  // caller has moved on, and what it produces is dropped. A ComError
  // (or any exception) thrown by the job is rethrown here; a lost
  // connection has closed the connection then, so DbConnected() turns false
  // and the next user connects again. Example:
  //
  //   std::optional<long> n = db.CallOnConnection([txn](AdoConnection& c) {
  //     long affected = 0;
  //     c.BeginTrans();
  //     c.Execute("INSERT INTO Rec_Cust_Acc (...) VALUES (?, ?)", {...}, &affected);
  //     c.CommitTrans();
  //     return affected;
  //   });
  //   if (!n) { /* not connected, not answered in time, or busy */ }
  JobOutcome RunOnConnection(std::function<void(AdoConnection&)> job,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // The same for a job that returns a value: the value, or nothing when the
  // job did not run to its end in time (`outcome` says why).
  template <class F>
  auto CallOnConnection(F job, std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                        JobOutcome* outcome = nullptr)
      -> std::optional<std::invoke_result_t<F&, AdoConnection&>> {
    using R = std::invoke_result_t<F&, AdoConnection&>;
    auto out = std::make_shared<std::optional<R>>();
    const JobOutcome o = RunOnConnection([job = std::move(job), out](AdoConnection& c) mutable { *out = job(c); },
                                         timeout);
    if (outcome) *outcome = o;
    if (o != JobOutcome::Done) return std::nullopt;
    return std::move(*out);
  }
  // Queues job(connection) on the database thread without waiting; the
  // connection is nullptr when it is not open at that moment. Jobs run one
  // after the other, in the order they were handed over, after the lookups
  // and attempts queued before them. For work in the background, such as
  // sending stored records; report to the window thread by posting to it.
  void PostToConnection(std::function<void(AdoConnection*)> job);

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace varnok::verify

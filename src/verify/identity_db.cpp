// The identity connection's state machine: log-in attempts (waited for a
// bounded time, else finished in the background), the background attempts
// after a failure, and the hand-over of the lookups and of other users' jobs
// to the database thread.
#include "verify/identity_db.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "log/run_log.h"
#include "verify/com_error.h"
#include "verify/ado.h"
#include "verify/connection_jobs.h"
#include "verify/db_side.h"
#include "verify/db_thread.h"
#include "verify/identity_login.h"
#include "verify/identity_lookups.h"
#include "verify/login_retry.h"

namespace varnok::verify {
namespace {

constexpr const char* kTipConnectFailed = "Varnok---连接数据库失败!";
constexpr const char* kTipConnecting = "Varnok---正在连接数据库...";
constexpr const char* kTipConnected = "Varnok";

constexpr const char* kNotConnected = "服务器数据库未连接";

constexpr const char* kLabelConnect = "与身份库进行连接 ...";

constexpr int kDefaultConnectTimeout = kDefaultIdentityConnectTimeout;
// Milliseconds the window thread waits for a job on the database thread.
constexpr const char* kKeyWaitMs = "DBWaitMs";
constexpr int kDefaultWaitMs = 1000;

// One log-in, started on the window thread and run on the database thread.
struct Attempt {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;       // the database thread has finished it
  bool abandoned = false;  // nobody waits: the database thread posts the outcome
  bool finished = false;   // the window thread has reported it (window thread only)
  bool ok = false;
  std::optional<ComError> error;
  std::chrono::steady_clock::time_point deadline;  // for anyone waiting on it
  unsigned generation = 0;
  std::string key;     // the settings it was made with
  std::string server;  // DBServerName, for the log
  // A background attempt while the log-in is refused: it logs only a change.
  bool quiet = false;
};

// How the last attempt ended.
enum class LastOutcome { None, Connected, Refused, Failed };

// Hands calls to the window thread's event loop for as long as the window
// side exists.
struct WindowLink {
  std::mutex mutex;
  QObject* target = nullptr;
  template <class F>
  void Post(F&& f) {
    std::lock_guard lock(mutex);
    if (target) QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::QueuedConnection);
  }
};

}  // namespace

struct CIdentityDb::State {
  State(display::TipSink& t, const config::ScanSettings& st, scan::CustomerRecord& r, std::atomic<int32_t>& o,
        IdentityDbServices sv)
      : tip(t), settings(st), record(r), outputAllowed(o), services(std::move(sv)) {}
  display::TipSink& tip;
  const config::ScanSettings& settings;
  scan::CustomerRecord& record;
  std::atomic<int32_t>& outputAllowed;
  const IdentityDbServices services;
  bool connected = false;
  bool connecting = false;
  int idleCount = 0;
  int connectTimeout = kDefaultConnectTimeout;
  std::chrono::milliseconds wait{kDefaultWaitMs};
  unsigned generation = 0;
  std::shared_ptr<Attempt> attempt;  // the attempt under way
  // When the last attempt failed (while the background attempts are due),
  // by the program's clock. A jump of the wall clock changes no more than
  // whether a card tries before the next background attempt.
  std::optional<platform::TimePoint> failedAt;
  LastOutcome last = LastOutcome::None;
  // Refused log-ins in a row since the last explicit attempt: the back-off.
  int refusals = 0;

  QObject anchor;  // lives on the window thread
  std::unique_ptr<RetryTimer> retry;  // made by the owner, goes before the anchor
  std::shared_ptr<WindowLink> link = std::make_shared<WindowLink>();
  std::shared_ptr<DbSide> side = std::make_shared<DbSide>();
  std::unique_ptr<CDbThread> thread = std::make_unique<CDbThread>();

  // The flag, cleared when the connection has closed itself meanwhile (a
  // lost connection seen by another user of it).
  bool IsConnected() {
    if (connected && !side->open) connected = false;
    return connected;
  }

  std::chrono::milliseconds Wait(std::chrono::milliseconds timeout) const {
    return timeout.count() > 0 ? timeout : wait;
  }

  // Reports an attempt's outcome: tips, the log line of a failure, the flags.
  void Finish(const std::shared_ptr<Attempt>& a) {
    if (a->finished) return;
    a->finished = true;
    if (a->generation != generation) return;  // closed meanwhile
    if (a != attempt) {
      // Another attempt, with changed settings, has taken its place.
      if (a->error) LogComError(kLabelConnect, *a->error);
      return;
    }
    attempt.reset();
    const bool refused = a->error && a->error->hr == kHrAuthFailed;
    if (a->error) {
      // A refused log-in refused again is not news.
      if (!(a->quiet && refused)) LogComError(kLabelConnect, *a->error);
      tip.ShowFor(display::kTipShowMs);
      connected = false;
    } else {
      connected = a->ok && side->open;
    }
    if (connected) {
      // The connecting line of a quiet attempt was left out: the log says
      // once that the log-in is accepted again.
      if (a->quiet) log::WriteLog("数据库服务器 『" + a->server + "』 已连接", log::kLevelConnect);
      tip.ShowText(kTipConnected, display::kTipShowMs);
      failedAt.reset();
      retry->Stop();
      last = LastOutcome::Connected;
      refusals = 0;
    } else {
      failedAt = services.clock.Now();
      last = refused ? LastOutcome::Refused : LastOutcome::Failed;
      refusals = refused ? refusals + 1 : 0;
      // The background attempts, while the database is asked for.
      if (settings.DBConfirm & config::kConfirmDb) retry->Start(RetryDelayAfter(refusals));
    }
    connecting = false;
  }

  // Waits for the attempt under way until its deadline; true once it has
  // been reported.
  bool WaitFor(const std::shared_ptr<Attempt>& a) {
    bool done;
    {
      std::unique_lock lock(a->mutex);
      done = a->cv.wait_until(lock, a->deadline, [&] { return a->done; });
      if (!done) a->abandoned = true;
    }
    if (done) Finish(a);
    return done;
  }

  // What a log-in is made with, from the settings file.
  using Login = IdentityLogin;
  Login ReadLogin() const { return ReadIdentityLogin(connectTimeout); }

  // Starts a log-in; waits for it when `waitForIt`. The result of
  // ConnectIdentityDb. An explicit attempt (the settings saved, the
  // operator's command, a record to write) starts the back-off afresh.
  bool Start(bool waitForIt, bool explicitAttempt) {
    idleCount = 0;
    connecting = true;
    connected = false;
    if (explicitAttempt) refusals = 0;
    const bool quiet = !explicitAttempt && last == LastOutcome::Refused;

    const Login login = ReadLogin();
    if (!login.complete) {
      tip.ShowText(kTipConnectFailed, display::kTipShowMs);
      connecting = false;
      return false;
    }

    tip.ShowText(kTipConnecting, display::kTipShowMs);
    if (!quiet) log::WriteLog("正在连接数据库服务器 『" + login.server + "』...", log::kLevelConnect);
    tip.SetTipText(kTipConnectFailed);

    wait = std::chrono::milliseconds(PositiveSysModeSetting(kKeyWaitMs, kDefaultWaitMs));
    const std::string connectionString = login.connectionString;
    const int connectSeconds = login.connectSeconds;
    const int querySeconds = login.querySeconds;

    auto a = std::make_shared<Attempt>();
    a->deadline = std::chrono::steady_clock::now() + wait;
    a->generation = generation;
    a->abandoned = !waitForIt;
    a->key = login.Key();
    a->server = login.server;
    a->quiet = quiet;
    attempt = a;
    std::weak_ptr<WindowLink> weakLink = link;
    thread->Post([this, a, side = side, weakLink, connectionString, connectSeconds, querySeconds] {
      try {
        if (!side->connection) {
          side->connection = std::make_unique<AdoConnection>();
        } else if (side->connection->State() == adStateOpen) {
          side->CloseRecordset();
          side->connection->Close();
        }
        if (!side->recordset) {
          side->recordset = std::make_unique<AdoRecordset>();
        } else if (side->recordset->State() == adStateOpen) {
          side->recordset->Close();
        }
        side->connection->ConnectionTimeout = connectSeconds;
        side->connection->CommandTimeout = querySeconds;
        side->connection->Open(connectionString, "", "", adOptionUnspecified);
        a->ok = true;
      } catch (const ComError& e) {
        a->error = e;
      }
      side->Sync();
      bool post;
      {
        std::lock_guard lock(a->mutex);
        a->done = true;
        post = a->abandoned;
      }
      a->cv.notify_all();
      // The window side outlives every call it receives: the link is cut
      // before it goes.
      if (post)
        if (auto l = weakLink.lock()) l->Post([this, a] { Finish(a); });
    });
    if (!waitForIt) return false;
    WaitFor(a);
    return connected;
  }

  void NotConnected() {
    connected = false;
    record.Department = kNotConnected;
  }

  bool Lookup(bool classic) {
    outputAllowed = 0;
    if (!IsConnected()) {
      NotConnected();
      return false;
    }
    std::optional<LookupWork> prepared = PrepareLookup(record, settings, OleToday(services.clock.Now()));
    if (!prepared) return false;
    auto w = std::make_shared<LookupWork>(std::move(*prepared));
    const JobOutcome outcome = RunOnSide(
        *thread, side,
        [w, classic](DbSide& s) {
          if (classic)
            RunClassicLookup(s, *w);
          else
            RunCurrentLookup(s, *w);
        },
        wait);
    if (outcome != JobOutcome::Done) {
      // Still on a statement nobody waits for (the server has gone quiet),
      // or not answered in time: the late answer is dropped, and the next
      // card connects again first.
      NotConnected();
      return false;
    }
    w->r.To(record);
    outputAllowed = w->allowed ? 1 : 0;
    if (w->beep) services.beeper.MessageBeep();
    if (w->lost) connected = false;
    return w->result;
  }
};

CIdentityDb::CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
                         std::atomic<int32_t>& outputAllowed, IdentityDbServices services)
    : d_(std::make_unique<State>(tip, settings, record, outputAllowed, std::move(services))) {
  d_->link->target = &d_->anchor;
  auto due = [this] {
    if (!d_->IsConnected() && !d_->connecting && (d_->settings.DBConfirm & config::kConfirmDb)) d_->Start(false, false);
  };
  d_->retry = d_->services.retryTimers ? d_->services.retryTimers(due) : MakeRetryTimer(&d_->anchor, due);
}

CIdentityDb::~CIdentityDb() {
  d_->retry->Stop();
  {
    std::lock_guard lock(d_->link->mutex);
    d_->link->target = nullptr;
  }
  // The connection goes on the thread that opened it.
  d_->thread->Post([side = d_->side] {
    side->CloseRecordset();
    side->CloseConnection();
    side->recordset.reset();
    side->connection.reset();
    side->Sync();
  });
  d_->thread.reset();
}

bool CIdentityDb::ConnectIdentityDb() {
  // An attempt under way is waited for, unless the settings have changed
  // since it began (saved in the settings dialog): then a new one follows it.
  if (d_->connecting && d_->attempt && d_->ReadLogin().Key() == d_->attempt->key) {
    const auto a = d_->attempt;
    d_->WaitFor(a);
    return d_->IsConnected();
  }
  return d_->Start(true, true);
}

bool CIdentityDb::ConnectBeforeLookup() {
  State& s = *d_;
  if (s.connecting && s.attempt) return ConnectIdentityDb();
  // Shortly after a failed log-in the background attempts take over; after
  // a refused one they alone try, on their schedule.
  if (s.failedAt && s.retry->Active() &&
      (s.last == LastOutcome::Refused || s.services.clock.Now() - *s.failedAt < kRetryDelay))
    return false;
  return s.Start(true, false);
}

bool CIdentityDb::LookupClassic() { return d_->Lookup(true); }
bool CIdentityDb::LookupCurrent() { return d_->Lookup(false); }

void CIdentityDb::CloseAll() {
  State& s = *d_;
  s.retry->Stop();
  ++s.generation;
  s.attempt.reset();
  s.connecting = false;
  s.connected = false;
  s.failedAt.reset();
  s.last = LastOutcome::None;
  s.refusals = 0;
  auto close = [side = s.side] {
    side->CloseRecordset();
    side->CloseConnection();
    side->Sync();
  };
  // Waits only when nothing else is in hand: behind a log-in to a silent
  // server the close would wait for nothing.
  if (s.thread->Idle())
    s.thread->Run(close, s.wait);
  else
    s.thread->Post(close);
}

bool CIdentityDb::DbConnected() const { return d_->IsConnected(); }
bool CIdentityDb::DbConnecting() const { return d_->connecting; }
int& CIdentityDb::IdleCount() { return d_->idleCount; }
std::chrono::milliseconds CIdentityDb::WaitLimit() const { return d_->wait; }

void CIdentityDb::SetConnectTimeoutSeconds(int seconds) {
  d_->connectTimeout = seconds > 0 ? seconds : kDefaultConnectTimeout;
}

JobOutcome CIdentityDb::RunOnConnection(std::function<void(AdoConnection&)> job, std::chrono::milliseconds timeout) {
  State& s = *d_;
  if (!s.IsConnected()) return JobOutcome::NotConnected;
  const JobOutcome outcome = RunOnOpenConnection(*s.thread, s.side, std::move(job), s.Wait(timeout));
  // The connection had closed meanwhile.
  if (outcome == JobOutcome::NotConnected) s.connected = false;
  return outcome;
}

void CIdentityDb::PostToConnection(std::function<void(AdoConnection*)> job) {
  PostToSide(*d_->thread, d_->side, std::move(job));
}

}  // namespace varnok::verify

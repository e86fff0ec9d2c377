#include "verify/identity_db.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <condition_variable>
#include <mutex>

#include <QObject>

#include "config/settings.h"
#include "display/photo_files.h"
#include "log/run_log.h"
#include "platform/beeper.h"
#include "platform/clock.h"
#include "verify/ado.h"
#include "verify/connection_string.h"
#include "verify/db_thread.h"
#include "verify/identity_login.h"
#include "verify/login_retry.h"
#include "verify/status_texts.h"

namespace varnok::verify {
namespace {

constexpr const char* kTipConnectFailed = "Varnok---连接数据库失败!";
constexpr const char* kTipConnecting = "Varnok---正在连接数据库...";
constexpr const char* kTipConnected = "Varnok";
constexpr int kTipMs = 3000;

constexpr const char* kNotConnected = "服务器数据库未连接";
constexpr const char* kNotFoundDepartment = "查无此人或卡已挂失或服务器数据库未连接";

constexpr const char* kLabelConnect = "与身份库进行连接 ...";
constexpr const char* kLabelCustomer = "ValidCustomerInfo";
constexpr const char* kLabelDepartment = "查找单位名称";

constexpr int kDefaultConnectTimeout = kDefaultIdentityConnectTimeout;
// Milliseconds the window thread waits for a job on the database thread.
constexpr const char* kKeyWaitMs = "DBWaitMs";
constexpr int kDefaultWaitMs = 1000;
// DBConfirm bit: verify against the database.
constexpr int kConfirmDb = 2;

std::optional<long long> ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 10) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

// The file's last modification, local time to the second, as a day count.
std::optional<double> FileModifiedOle(const std::string& path) {
  const auto modified = display::PhotoFileModified(path);
  if (!modified) return std::nullopt;
  return ToOleDate(*modified);
}

long long Millis(double oleDays) { return std::llround(oleDays * 86400000.0); }

std::optional<double> OptionalDate(const AdoValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsDate();
}



// The customer record's fields a lookup reads and writes, copied so that the
// database thread never touches the shared record.
struct Fields {
  std::string Name, OutId, CustomerId, CardNo, OutputId, StatusText, Department, IdCardNo, Barcode;
  int32_t MedicalType = -1;

  static Fields From(const scan::CustomerRecord& r) {
    return {r.Name, r.OutId, r.CustomerId, r.CardNo, r.OutputId, r.StatusText, r.Department, r.IdCardNo, r.Barcode,
            r.MedicalType};
  }
  void To(scan::CustomerRecord& r) const {
    r.Name = Name;
    r.OutId = OutId;
    r.CustomerId = CustomerId;
    r.CardNo = CardNo;
    r.OutputId = OutputId;
    r.StatusText = StatusText;
    r.Department = Department;
    r.IdCardNo = IdCardNo;
    r.Barcode = Barcode;
    r.MedicalType = MedicalType;
  }
};

// One lookup as the database thread runs it.
struct LookupWork {
  Fields r;
  bool allowed = false;
  int IDType = 0;
  bool DisplayPhoto = false;
  double today = 0;
  long long customerId = 0, cardNo = 0;
  bool notOpen = false;  // the connection had closed meanwhile
  bool result = false;
  bool beep = false;     // the error path's message beep, sounded by the window thread
  bool lost = false;     // the connection was closed after an error
};

// The database thread's side: touched by jobs only.
struct DbSide {
  std::unique_ptr<AdoConnection> connection;
  std::unique_ptr<AdoRecordset> recordset;
  // The connection is open, as the last job left it (read by the window).
  std::atomic<bool> open{false};

  void Sync() { open = connection && recordset && connection->State() == adStateOpen; }
  void CloseRecordset() {
    try {
      if (recordset && recordset->State() == adStateOpen) recordset->Close();
    } catch (const log::ComError&) {
    }
  }
  void CloseConnection() {
    try {
      if (connection && connection->State() == adStateOpen) connection->Close();
    } catch (const log::ComError&) {
    }
  }

  // The statement's status against the card's own (both schemas).
  static void CombineStatus(LookupWork& w, bool databaseNormal) {
    const bool cardLost = w.r.StatusText == scan::kStatusCardLost;
    if (databaseNormal) {
      if (cardLost) {
        w.r.StatusText = kStatusCardOnlyLost;
      } else {
        w.r.StatusText = scan::kStatusNormal;
        w.allowed = true;
      }
    } else if (!cardLost) {
      w.r.StatusText = kStatusDbLost;
    }
  }

  static void SetOutputId(LookupWork& w, bool currentSchema) {
    Fields& r = w.r;
    switch (w.IDType) {
      case 0: r.OutputId = r.IdCardNo; break;
      case 1: r.OutputId = r.OutId; break;
      case 2: r.OutputId = r.CardNo; break;
      case 3:
        if (currentSchema) r.OutputId = r.Barcode;
        break;
      case 4: r.OutputId = r.CustomerId; break;
      case 5:
      case 6: break;
      default: r.OutputId = r.CardNo; break;
    }
  }

  void FetchPhoto(const std::string& path) {
    if (recordset->IsEOF()) return;
    AdoRecordset::Field field = recordset->Fields("photo");
    const long size = field.ActualSize();
    if (size <= 0) return;
    const AdoValue chunk = field.GetChunk(size);
    if (chunk.IsBytes()) display::WritePhotoFile(path, chunk.AsBytes());
  }

  // The error path of a lookup's queries.
  void OnError(LookupWork& w, const char* label, const log::ComError& e, bool setStatus) {
    log::LogComError(label, e);
    w.beep = true;
    CloseRecordset();
    if (setStatus) {
      // A customer shown as not matching is never typed, whichever step
      // (the photo included) failed after the status was combined.
      w.r.StatusText = kStatusMismatch;
      w.allowed = false;
    }
    if (e.hr == log::kHrQueryTimeout || e.hr == log::kHrFail || e.hr == kHrClosed) {
      CloseConnection();
      w.lost = true;
    }
  }

  void Classic(LookupWork& w) {
    Fields& r = w.r;
    try {
      CloseRecordset();
      recordset->Open(
          "Select CustomerID,DragonCardNo,CardNo,Name,Status,Account,NoUseDate,MedicalType,AlterDt,outid From "
          "T_Customers Where CustomerID=" +
              std::to_string(w.customerId) + " and CardNo=" + std::to_string(w.cardNo),
          *connection, adOpenStatic, adLockReadOnly, adCmdText);
      if (recordset->IsEOF()) {
        r.StatusText = kStatusNotFound;
        r.Department = kNotFoundDepartment;
        CloseRecordset();
        w.result = false;
        return;
      }
      AdoRecordset& rs = *recordset;
      r.Name = rs.Collect("Name").AsText();
      // Each column is converted as it is read, so a value that cannot be
      // converted leaves the fields after it as the card gave them.
      const AdoValue status = rs.Collect("Status");
      // A NULL status is not "normal".
      const bool statusNormal = !status.IsNull() && status.AsLowByte() == 1;
      const AdoValue medical = rs.Collect("MedicalType");
      // A NULL medical type means none.
      r.MedicalType = medical.IsNull() ? -1 : medical.AsLowByte();
      r.Department = rs.Collect("Account").AsText();
      const std::optional<double> noUseDate = OptionalDate(rs.Collect("NoUseDate"));
      r.OutId = rs.Collect("outid").AsText();
      const AdoValue id = rs.Collect("CustomerID");
      if (!id.IsNull()) r.CustomerId = std::to_string(id.AsInt32());
      const AdoValue dragon = rs.Collect("DragonCardNo");
      r.IdCardNo = dragon.IsNull() ? std::string() : dragon.AsText();
      const AdoValue card = rs.Collect("CardNo");
      if (!card.IsNull()) r.CardNo = std::to_string(card.AsInt32());

      CombineStatus(w, statusNormal);
      // Expires on the stored day itself.
      if (noUseDate && Millis(*noUseDate) <= Millis(w.today)) {
        r.StatusText = kStatusExpired;
        w.allowed = false;
      }
      SetOutputId(w, false);
      const std::optional<double> alterDt = OptionalDate(rs.Collect("AlterDt"));

      if (w.DisplayPhoto) {
        if (const auto path = display::PhotoCachePath(r.OutId)) {
          bool fetch = !display::PhotoFileExists(*path);
          if (const auto modified = FileModifiedOle(*path)) fetch = alterDt && Millis(*alterDt) > Millis(*modified);
          if (fetch) {
            CloseRecordset();
            recordset->Open("Select Photo From T_Customers Where CustomerID=" + std::to_string(w.customerId),
                            *connection, adOpenStatic, adLockReadOnly, adCmdText);
            FetchPhoto(*path);
          }
        }
      }
      CloseRecordset();
    } catch (const log::ComError& e) {
      OnError(w, kLabelCustomer, e, true);
      w.result = false;
      return;
    }

    try {
      recordset->Open("Select dpname From v_depment Where dpcode=?", *connection, adOpenStatic, adLockReadOnly,
                      adCmdText, {AdoValue::Text(r.Department)});
      if (!recordset->IsEOF()) r.Department = recordset->Collect("dpname").AsText();
    } catch (const log::ComError& e) {
      OnError(w, kLabelDepartment, e, false);
      w.result = false;
      return;
    }
    w.result = true;
  }

  void Current(LookupWork& w) {
    Fields& r = w.r;
    try {
      CloseRecordset();
      recordset->Open(
          "select a.customerid,a.name,a.cardno,a.status,a.outid,a.NOUSEDATE,a.IDCARDNO ,b.barcode, c.DPNAME  from "
          "base_customers a, base_customers_info b, V_CUSTDEPT c  where a.customerid=" +
              std::to_string(w.customerId) + " and a.cardno=" + std::to_string(w.cardNo) +
              " and b.outid=a.outid and c.DPCODE=a.CUSTDEPT",
          *connection, adOpenStatic, adLockReadOnly, adCmdText);
      if (recordset->IsEOF()) {
        r.StatusText = kStatusNotFound;
        r.Department = kNotFoundDepartment;
        CloseRecordset();
        w.result = true;
        return;
      }
      AdoRecordset& rs = *recordset;
      // A NULL keeps what the card gave.
      auto keepUnlessNull = [&rs](const char* column, std::string& field) {
        const AdoValue v = rs.Collect(column);
        if (!v.IsNull()) field = v.AsText();
      };
      keepUnlessNull("barcode", r.Barcode);
      keepUnlessNull("IDCardNo", r.IdCardNo);
      keepUnlessNull("Name", r.Name);
      const AdoValue status = rs.Collect("Status");
      const bool statusNormal = !status.IsNull() && status.AsInt32() == 1;
      const std::optional<double> noUseDate = OptionalDate(rs.Collect("NOUSEDATE"));
      keepUnlessNull("outid", r.OutId);
      keepUnlessNull("dpname", r.Department);

      CombineStatus(w, statusNormal);
      // The stored day itself is still valid.
      if (noUseDate && Millis(*noUseDate) < Millis(w.today)) {
        r.StatusText = kStatusExpired;
        w.allowed = false;
      }
      SetOutputId(w, true);

      if (w.DisplayPhoto) {
        const auto path = display::PhotoCachePath(r.OutId);
        if (path && !display::PhotoFileExists(*path)) {
          CloseRecordset();
          recordset->Open("select photo from BASE_CUSTOMERS_PHOTO where outid=?", *connection, adOpenStatic,
                          adLockReadOnly, adCmdText, {AdoValue::Text(r.OutId)});
          FetchPhoto(*path);
        }
      }
      CloseRecordset();
    } catch (const log::ComError& e) {
      OnError(w, kLabelCustomer, e, true);
      w.result = false;
      return;
    }
    w.result = true;
  }
};

// One log-in, started on the window thread and run on the database thread.
struct Attempt {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;       // the database thread has finished it
  bool abandoned = false;  // nobody waits: the database thread posts the outcome
  bool finished = false;   // the window thread has reported it (window thread only)
  bool ok = false;
  std::optional<log::ComError> error;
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
  State(display::TipSink& t, const config::ScanSettings& st, scan::CustomerRecord& r, std::atomic<int32_t>& o)
      : tip(t), settings(st), record(r), outputAllowed(o) {}
  display::TipSink& tip;
  const config::ScanSettings& settings;
  scan::CustomerRecord& record;
  std::atomic<int32_t>& outputAllowed;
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
  void Finish(const std::shared_ptr<Attempt>& a, CIdentityDb& owner) {
    if (a->finished) return;
    a->finished = true;
    if (a->generation != generation) return;  // closed meanwhile
    if (a != attempt) {
      // Another attempt, with changed settings, has taken its place.
      if (a->error) log::LogComError(kLabelConnect, *a->error);
      return;
    }
    attempt.reset();
    const bool refused = a->error && a->error->hr == kHrAuthFailed;
    if (a->error) {
      // A refused log-in refused again is not news.
      if (!(a->quiet && refused)) log::LogComError(kLabelConnect, *a->error);
      tip.ShowFor(kTipMs);
      connected = false;
    } else {
      connected = a->ok && side->open;
    }
    if (connected) {
      // The connecting line of a quiet attempt was left out: the log says
      // once that the log-in is accepted again.
      if (a->quiet) log::WriteLog("数据库服务器 『" + a->server + "』 已连接", log::kLevelConnect);
      tip.ShowText(kTipConnected, kTipMs);
      failedAt.reset();
      retry->Stop();
      last = LastOutcome::Connected;
      refusals = 0;
    } else {
      failedAt = platform::CurrentClock().Now();
      last = refused ? LastOutcome::Refused : LastOutcome::Failed;
      refusals = refused ? refusals + 1 : 0;
      // The background attempts, while the database is asked for.
      if (settings.DBConfirm & kConfirmDb) retry->Start(RetryDelayAfter(refusals));
    }
    connecting = false;
    (void)owner;
  }

  // Waits for the attempt under way until its deadline; true once it has
  // been reported.
  bool WaitFor(const std::shared_ptr<Attempt>& a, CIdentityDb& owner) {
    bool done;
    {
      std::unique_lock lock(a->mutex);
      done = a->cv.wait_until(lock, a->deadline, [&] { return a->done; });
      if (!done) a->abandoned = true;
    }
    if (done) Finish(a, owner);
    return done;
  }

  // What a log-in is made with, from the settings file.
  using Login = IdentityLogin;
  Login ReadLogin() const { return ReadIdentityLogin(connectTimeout); }

  // Starts a log-in; waits for it when `waitForIt`. The result of
  // ConnectIdentityDb. An explicit attempt (the settings saved, the
  // operator's command, a record to write) starts the back-off afresh.
  bool Start(bool waitForIt, bool explicitAttempt, CIdentityDb& owner) {
    idleCount = 0;
    connecting = true;
    connected = false;
    if (explicitAttempt) refusals = 0;
    const bool quiet = !explicitAttempt && last == LastOutcome::Refused;

    const Login login = ReadLogin();
    if (!login.complete) {
      tip.ShowText(kTipConnectFailed, kTipMs);
      connecting = false;
      return false;
    }

    tip.ShowText(kTipConnecting, kTipMs);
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
    thread->Post([a, side = side, weakLink, connectionString, connectSeconds, querySeconds, &owner] {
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
      } catch (const log::ComError& e) {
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
        if (auto l = weakLink.lock()) l->Post([a, &owner] { owner.d_->Finish(a, owner); });
    });
    if (!waitForIt) return false;
    WaitFor(a, owner);
    return connected;
  }

  // Checks common to both lookups; the customer and card numbers as the
  // integers the statements are formatted from.
  bool Prepare(long long& customerId, long long& cardNo) {
    outputAllowed = 0;
    if (!IsConnected()) {
      NotConnected();
      return false;
    }
    if (record.CustomerId.empty() || record.CustomerId == "0") return false;
    const auto id = ParseInteger(record.CustomerId);
    const auto no = ParseInteger(record.CardNo);
    if (!id || !no) return false;  // not numbers: nothing to look up
    customerId = *id;
    cardNo = *no;
    return true;
  }
  void NotConnected() {
    connected = false;
    record.Department = kNotConnected;
  }

  bool Lookup(bool classic) {
    long long customerId = 0, cardNo = 0;
    if (!Prepare(customerId, cardNo)) return false;
    if (thread->Late()) {
      // Still on a statement nobody waits for: the server has gone quiet.
      NotConnected();
      return false;
    }
    auto w = std::make_shared<LookupWork>();
    w->r = Fields::From(record);
    w->IDType = settings.IDType;
    w->DisplayPhoto = settings.DisplayPhoto != 0;
    w->today = OleToday(platform::CurrentClock().Now());
    w->customerId = customerId;
    w->cardNo = cardNo;
    const bool inTime = thread->Run(
        [w, side = side, classic] {
          if (!side->open) {
            w->notOpen = true;
            return;
          }
          if (classic)
            side->Classic(*w);
          else
            side->Current(*w);
          side->Sync();
        },
        wait);
    if (!inTime || w->notOpen) {
      // The late answer is dropped; the next card connects again first.
      NotConnected();
      return false;
    }
    w->r.To(record);
    outputAllowed = w->allowed ? 1 : 0;
    if (w->beep) platform::CurrentBeeper().MessageBeep();
    if (w->lost) connected = false;
    return w->result;
  }
};

CIdentityDb::CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
                         std::atomic<int32_t>& outputAllowed)
    : d_(std::make_unique<State>(tip, settings, record, outputAllowed)) {
  d_->link->target = &d_->anchor;
  d_->retry = MakeRetryTimer(&d_->anchor, [this] {
    if (!d_->IsConnected() && !d_->connecting && (d_->settings.DBConfirm & kConfirmDb)) d_->Start(false, false, *this);
  });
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
    d_->WaitFor(a, *this);
    return d_->IsConnected();
  }
  return d_->Start(true, true, *this);
}

bool CIdentityDb::ConnectBeforeLookup() {
  State& s = *d_;
  if (s.connecting && s.attempt) return ConnectIdentityDb();
  // Shortly after a failed log-in the background attempts take over; after
  // a refused one they alone try, on their schedule.
  if (s.failedAt && s.retry->Active() &&
      (s.last == LastOutcome::Refused || platform::CurrentClock().Now() - *s.failedAt < kRetryDelay))
    return false;
  return s.Start(true, false, *this);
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
  if (s.thread->Late()) return JobOutcome::Busy;
  struct Out {
    bool ran = false;
    std::exception_ptr error;
  };
  auto out = std::make_shared<Out>();
  const bool inTime = s.thread->Run(
      [job = std::move(job), out, side = s.side] {
        if (!side->open) return;
        out->ran = true;
        try {
          job(*side->connection);
        } catch (...) {
          out->error = std::current_exception();
        }
        side->Sync();
      },
      s.Wait(timeout));
  if (!inTime) return JobOutcome::TimedOut;
  if (!out->ran) {
    s.connected = false;
    return JobOutcome::NotConnected;
  }
  if (out->error) std::rethrow_exception(out->error);
  return JobOutcome::Done;
}

void CIdentityDb::PostToConnection(std::function<void(AdoConnection*)> job) {
  d_->thread->Post([job = std::move(job), side = d_->side] {
    job(side->open ? side->connection.get() : nullptr);
    side->Sync();
  });
}

}  // namespace varnok::verify

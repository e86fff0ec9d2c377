// The data-access layer's connection: opening it, running statements (kept
// prepared where they have parameters) and transactions under the guard.
#include "verify/ado.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "platform/sigpipe_block.h"
#include "verify/ado_driver_handles.h"
#include "verify/ado_driver_setup.h"
#include "verify/ado_failure.h"
#include "verify/ado_provider.h"
#include "verify/ado_qt_value.h"
#include "verify/ado_socket_guard.h"
#include "verify/connection_string.h"
#include "verify/driver_text.h"
#include "verify/com_error.h"

namespace varnok::verify {
namespace {

constexpr int kDefaultConnectionTimeout = 15;
constexpr int kDefaultCommandTimeout = 30;
// How long past the command time-out the client-side guard waits for a
// server that has stopped answering.
constexpr int kGuardGraceSeconds = 5;
// Prepared statements a connection keeps at most.
constexpr size_t kMaxPrepared = 64;

std::atomic<unsigned> g_connectionCounter{0};

}  // namespace

struct AdoConnection::Impl {
  std::thread::id owner = std::this_thread::get_id();
  bool open = false;
  QString name;
  QSqlDatabase db;
  std::string driver;
  std::string secret;  // kept only to keep it out of error descriptions
  int commandTimeout = kDefaultCommandTimeout;
  std::unique_ptr<SocketGuard> guard;
  // The socket an ODBC driver opened for this connection, when it could be
  // told apart; the guard shuts it for a server that has gone silent.
  SocketId odbcSocket{-1, 0};
  // Statements with bound parameters, prepared once and kept for the life
  // of the connection: each later run is one round trip instead of three
  // (prepare, execute, deallocate). Gone before the connection closes.
  std::map<std::string, std::unique_ptr<QSqlQuery>> prepared;

  void CheckThread() const {
    if (std::this_thread::get_id() != owner)
      throw ComError(kHrFail, "The connection belongs to another thread.");
  }

  std::string Scrub(std::string text) const { return ScrubSecret(std::move(text), secret); }
  std::string Describe(const QSqlError& e, const char* fallback = "Unspecified error") const {
    return DescribeSqlError(e, secret, fallback);
  }

  void Shut() {
    if (!open && name.isEmpty()) return;
    const platform::SigpipeBlock noSigpipe;  // the driver may say goodbye on a dead socket
    prepared.clear();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty()) QSqlDatabase::removeDatabase(name);
    name.clear();
    open = false;
    odbcSocket = {-1, 0};
    driver.clear();
    secret.clear();
  }

  Failure Classify(const QSqlError& e, const QSqlQuery* q, bool guardFired) const {
    return ClassifyFailure(driver, db, e, q, guardFired);
  }

  // `release` destroys the query (a kept one leaves the cache).
  template <class Release>
  [[noreturn]] void Fail(QSqlQuery& q, bool guardFired, Release release) {
    const QSqlError e = q.lastError();
    const Failure f = Classify(e, &q, guardFired);
    std::string desc = Describe(e);
    if (guardFired) desc = "The server did not answer within the time-out. " + desc;
    release();
    if (f.lost) Shut();
    throw ComError(f.hr, desc);
  }

  // The kept statement for `sql`, prepared on first use; null when it
  // cannot be prepared (`failed` then holds the query with the error).
  QSqlQuery* Prepared(const std::string& sql, std::unique_ptr<QSqlQuery>& failed) {
    auto it = prepared.find(sql);
    if (it != prepared.end()) return it->second.get();
    // A program that builds its statements anew each time does not fill
    // the memory with them.
    if (prepared.size() >= kMaxPrepared) prepared.clear();
    auto q = std::make_unique<QSqlQuery>(db);
    if (!q->prepare(ToQString(sql))) {
      failed = std::move(q);
      return nullptr;
    }
    if (driver == "QODBC") SetOdbcQueryTimeout(*q, commandTimeout);
    return prepared.emplace(sql, std::move(q)).first->second.get();
  }

  void ArmGuard() {
    int fd = -1;
    if (driver == "QPSQL") {
      fd = PostgresSocket(db);
    } else if (driver == "QODBC" && SameSocket(odbcSocket)) {
      fd = odbcSocket.first;
    }
    if (fd < 0) return;
    if (!guard) guard = std::make_unique<SocketGuard>();
    guard->Arm(fd, std::chrono::seconds(commandTimeout + kGuardGraceSeconds));
  }
  bool DisarmGuard() { return guard ? guard->Disarm() : false; }

  // A statement under way: the query that runs it, owned by the run or, for
  // a kept prepared statement, by the cache.
  struct Statement {
    QSqlQuery* q = nullptr;
    std::unique_ptr<QSqlQuery> owned;  // null: the kept one
  };

  void CheckRunnable(const std::vector<AdoValue>& params) const {
    CheckThread();
    if (!open) throw ComError(kHrClosed, "Operation is not allowed when the object is closed.");
    // A driver that puts the values into the statement's text would end
    // the text at a NUL.
    for (const AdoValue& p : params)
      if (p.IsText() && p.AsText().find('\0') != std::string::npos)
        throw ComError(kHrInvalidArgument, "A text parameter holds a NUL character.");
  }

  // A statement with parameters runs as a kept prepared statement; any other
  // one once (on ODBC prepared, so that its time-out can be set). False when
  // it failed: `st.q` then holds the error.
  bool Exec(const std::string& sql, const std::vector<AdoValue>& params, Statement& st) {
    if (!params.empty()) {
      st.q = Prepared(sql, st.owned);
      if (!st.q) {
        st.q = st.owned.get();
        return false;
      }
      for (int i = 0; i < static_cast<int>(params.size()); ++i)
        st.q->bindValue(i, ToQt(params[static_cast<size_t>(i)]));
      return st.q->exec();
    }
    st.owned = std::make_unique<QSqlQuery>(db);
    st.q = st.owned.get();
    if (driver != "QODBC") return st.q->exec(ToQString(sql));
    if (!st.q->prepare(ToQString(sql))) return false;
    SetOdbcQueryTimeout(*st.q, commandTimeout);
    return st.q->exec();
  }

  // Destroys the query: a kept one leaves the cache, as a failure may leave
  // it unusable.
  void Release(const std::string& sql, Statement& st) {
    if (!st.owned) prepared.erase(sql);
    st.owned.reset();
  }

  [[noreturn]] void FailRun(const std::string& sql, Statement& st) {
    const bool fired = DisarmGuard();
    Fail(*st.q, fired, [&] { Release(sql, st); });
  }

  static void ReadRows(QSqlQuery& q, std::vector<std::string>& names, std::vector<std::vector<AdoValue>>& rows) {
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    names.clear();
    for (int i = 0; i < n; ++i) names.push_back(ToUtf8(rec.fieldName(i)));
    while (q.next()) {
      std::vector<AdoValue> row;
      row.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) row.push_back(FromQt(q.value(i), q.isNull(i)));
      rows.push_back(std::move(row));
    }
  }

  // Runs a statement and reads all its rows.
  void Run(const std::string& sql, const std::vector<AdoValue>& params, std::vector<std::string>& names,
           std::vector<std::vector<AdoValue>>& rows, bool& isSelect, long* affected) {
    CheckRunnable(params);
    const platform::SigpipeBlock noSigpipe;
    ArmGuard();
    Statement st;
    if (!Exec(sql, params, st)) FailRun(sql, st);
    isSelect = st.q->isSelect();
    if (affected) *affected = isSelect ? -1 : st.q->numRowsAffected();
    if (isSelect) {
      ReadRows(*st.q, names, rows);
      if (st.q->lastError().type() != QSqlError::NoError) FailRun(sql, st);
    }
    // A kept statement lets go of its rows and stays prepared.
    if (!st.owned) st.q->finish();
    if (DisarmGuard()) {
      Release(sql, st);
      Shut();
      throw ComError(kHrQueryTimeout, "The server did not answer within the time-out.");
    }
  }

  void Simple(bool (QSqlDatabase::*op)(), const char* what) {
    CheckThread();
    if (!open) throw ComError(kHrClosed, "Operation is not allowed when the object is closed.");
    const platform::SigpipeBlock noSigpipe;
    ArmGuard();
    const bool ok = (db.*op)();
    const bool fired = DisarmGuard();
    if (ok && !fired) return;
    const QSqlError e = db.lastError();
    const Failure f = Classify(e, nullptr, fired);
    const std::string failed = std::string(what) + " failed.";
    const std::string desc = Describe(e, failed.c_str());
    if (f.lost) Shut();
    throw ComError(f.hr, desc);
  }
};

AdoConnection::AdoConnection() : d_(std::make_unique<Impl>()) {}
AdoConnection::~AdoConnection() {
  if (std::this_thread::get_id() == d_->owner) d_->Shut();
}

void AdoConnection::Open(const std::string& connectionString, const std::string& user, const std::string& password,
                         long /*options*/) {
  d_->CheckThread();
  if (d_->open) throw ComError(kHrObjectOpen, "Operation is not allowed when the object is open.");
  const auto attrs = ParseConnectionString(connectionString);
  if (!attrs) throw ComError(kHrInvalidArgument, "The connection string is malformed.");
  LogInRequest r = ReadLogInRequest(*attrs, user, password);
  const auto drv = ResolveProvider(r.provider);
  if (!drv || !QSqlDatabase::isDriverAvailable(ToQString(drv->qtDriver)))
    throw ComError(kHrBadProvider, "Provider cannot be found. It may not be properly installed.");
  r.driver = *drv;
  r.connectTimeout = ConnectionTimeout > 0 ? ConnectionTimeout : kDefaultConnectionTimeout;
  r.commandTimeout = CommandTimeout > 0 ? CommandTimeout : kDefaultCommandTimeout;

  d_->commandTimeout = r.commandTimeout;
  d_->name = QStringLiteral("varnok-ado-%1").arg(++g_connectionCounter);
  d_->driver = drv->qtDriver;
  d_->secret = r.password;
  d_->db = QSqlDatabase::addDatabase(ToQString(drv->qtDriver), d_->name);
  QSqlDatabase& db = d_->db;
  try {
    SetUpDriver(db, r);
    // The ODBC drivers do not tell their socket: it is the one TCP socket
    // that appeared while the driver logged in (none is guarded when that is
    // not clear).
    const std::set<SocketId> socketsBefore = d_->driver == "QODBC" ? TcpSockets() : std::set<SocketId>();
    if (!db.open()) {
      const QSqlError e = db.lastError();
      throw ComError(IsAuthFailure(d_->driver, {ToUtf8(e.nativeErrorCode())}) ? kHrAuthFailed : kHrFail,
                          d_->Describe(e));
    }
    d_->open = true;
    if (d_->driver == "QODBC") d_->odbcSocket = SocketAddedSince(socketsBefore);
    FinishDriverSetUp(db, r);
  } catch (const ComError& e) {
    const std::string scrubbed = d_->Scrub(e.description);
    d_->Shut();
    throw ComError(e.hr, scrubbed);
  }
}

long AdoConnection::State() const { return d_->open ? adStateOpen : adStateClosed; }

void AdoConnection::Close() {
  d_->CheckThread();
  if (!d_->open) throw ComError(kHrClosed, "Operation is not allowed when the object is closed.");
  d_->Shut();
}

std::unique_ptr<AdoRecordset> AdoConnection::Execute(const std::string& commandText,
                                                     const std::vector<AdoValue>& params, long* recordsAffected,
                                                     long /*options*/) {
  auto rs = std::make_unique<AdoRecordset>();
  RunInto(*rs, commandText, params, recordsAffected);
  return rs;
}

void AdoConnection::CheckThread() const { d_->CheckThread(); }

void AdoConnection::RunInto(AdoRecordset& rs, const std::string& commandText, const std::vector<AdoValue>& params,
                            long* recordsAffected) {
  std::vector<std::string> names;
  std::vector<std::vector<AdoValue>> rows;
  bool isSelect = false;
  d_->Run(commandText, params, names, rows, isSelect, recordsAffected);
  rs.Adopt(std::move(names), std::move(rows), isSelect);
}

void AdoConnection::BeginTrans() { d_->Simple(&QSqlDatabase::transaction, "BeginTrans"); }
void AdoConnection::CommitTrans() { d_->Simple(&QSqlDatabase::commit, "CommitTrans"); }
void AdoConnection::RollbackTrans() { d_->Simple(&QSqlDatabase::rollback, "RollbackTrans"); }

std::string AdoConnection::DriverName() const { return d_->open ? d_->driver : std::string(); }

}  // namespace varnok::verify

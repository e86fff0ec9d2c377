#include "deduct/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "config/settings.h"
#include "platform/clock.h"

namespace varnok::deduct {
namespace {

// "VDJ1": marks the file as ours.
constexpr int kApplicationId = 0x56444A31;
constexpr int kSchemaVersion = 1;

constexpr const char* kColumns =
    "id, state, created, card_serial, TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, CardSn, SumFare, "
    "MngFare, OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode";

const char* const kSchema[] = {
    "CREATE TABLE entry (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL, created TEXT NOT NULL, "
    "changed TEXT NOT NULL, card_serial INTEGER NOT NULL, TermID INTEGER NOT NULL, SamCardNo INTEGER NOT NULL, "
    "IsCpuCard INTEGER NOT NULL, CustomerId INTEGER NOT NULL, CardNo INTEGER NOT NULL, CardSn INTEGER NOT NULL, "
    "SumFare INTEGER NOT NULL, MngFare INTEGER NOT NULL, OddFare INTEGER NOT NULL, OpFare INTEGER NOT NULL, "
    "OpCount INTEGER NOT NULL, Opdt TEXT NOT NULL, WalletType INTEGER NOT NULL, SamTradeNo INTEGER NOT NULL, "
    "Tac INTEGER NOT NULL, CardASN INTEGER NOT NULL, AccCode INTEGER NOT NULL)",
    "CREATE INDEX entry_state ON entry (state, id)",
};

// Added after the first journals were made; nullable, so that rows of
// programs that do not know it stay valid.
constexpr const char* kOperatorColumn = "Operator";

QString NextName() {
  static std::atomic<int> n{0};
  return QStringLiteral("varnok-deduct-journal-%1").arg(++n);
}

}  // namespace

const char* JournalStateName(JournalState s) {
  switch (s) {
    case JournalState::Started: return "started";
    case JournalState::Pending: return "pending";
    case JournalState::Done: return "done";
    case JournalState::Refused: return "refused";
    case JournalState::Unconfirmed: return "unconfirmed";
  }
  return "?";
}

CDeductJournal::CDeductJournal() : name_(NextName()) {}

CDeductJournal::~CDeductJournal() {
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(name_)) QSqlDatabase::removeDatabase(name_);
}

std::string CDeductJournal::DefaultPath() {
  const std::string ini = config::IniPath();
  const auto slash = ini.rfind('/');
  return (slash == std::string::npos ? std::string(".") : ini.substr(0, slash)) + "/" + kJournalFileName;
}

void CDeductJournal::Fail(const std::string& why) {
  usable_ = false;
  if (error_.empty()) error_ = why;
}

bool CDeductJournal::Exec(const QString& sql, const std::vector<QVariant>& params) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!q.prepare(sql)) {
    Fail(q.lastError().text().toStdString());
    return false;
  }
  for (const QVariant& p : params) q.addBindValue(p);
  if (!q.exec()) {
    Fail(q.lastError().text().toStdString());
    return false;
  }
  return true;
}

bool CDeductJournal::Open(const std::string& path, bool readOnly) {
  path_ = path;
  error_.clear();
  usable_ = false;
  bool fresh = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (readOnly) {
      error_ = "no journal at " + path;
      return false;
    }
    // Created owner-only before SQLite sees it; its side files take its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      error_ = "cannot create " + path;
      return false;
    }
    ::fsync(fd);
    ::close(fd);
    fresh = true;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = path + " is not a file";
    return false;
  } else {
    // An empty file is a journal whose creation was cut short.
    fresh = st.st_size == 0 && !readOnly;
    if (!readOnly && (st.st_mode & 077)) ::chmod(path.c_str(), 0600);
  }

  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db.setDatabaseName(QString::fromStdString(path));
  db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000")
                                : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
  if (!db.open()) {
    error_ = db.lastError().text().toStdString();
    return false;
  }
  auto scalar = [&](const QString& sql, QVariant& out) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
      error_ = q.lastError().text().toStdString();
      if (error_.empty()) error_ = "no answer to " + sql.toStdString();
      return false;
    }
    out = q.value(0);
    return true;
  };
  QVariant v;
  // Ours before anything is changed: a file that is not is left as it is.
  auto settings = [&] {
    if (readOnly) return true;
    usable_ = true;
    if (!scalar(QStringLiteral("PRAGMA journal_mode=WAL"), v) || !Exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
      usable_ = false;
      return false;
    }
    return true;
  };
  if (fresh) {
    if (!settings()) return false;
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
    for (const char* s : kSchema)
      if (!Exec(QString::fromLatin1(s))) return false;
    if (!Exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId))) return false;
    if (!Exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion))) return false;
    if (!Exec(QStringLiteral("COMMIT"))) return false;
    return AddLaterColumns(false);
  }
  if (!scalar(QStringLiteral("PRAGMA application_id"), v)) return false;
  if (v.toInt() != kApplicationId) {
    error_ = path + " is not a deduction journal";
    return false;
  }
  if (!scalar(QStringLiteral("PRAGMA user_version"), v)) return false;
  if (v.toInt() != kSchemaVersion) {
    error_ = path + " has an unknown journal version " + v.toString().toStdString();
    return false;
  }
  if (!scalar(QStringLiteral("PRAGMA quick_check"), v)) return false;
  if (v.toString() != QLatin1String("ok")) {
    error_ = path + " is damaged: " + v.toString().toStdString();
    return false;
  }
  if (!settings()) return false;
  usable_ = true;
  return AddLaterColumns(readOnly);
}

bool CDeductJournal::AddLaterColumns(bool readOnly) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  hasOperator_ = db.record(QStringLiteral("entry")).contains(QLatin1String(kOperatorColumn));
  if (hasOperator_ || readOnly) return true;
  if (!Exec(QStringLiteral("ALTER TABLE entry ADD COLUMN %1 TEXT").arg(QLatin1String(kOperatorColumn))))
    return false;
  hasOperator_ = true;
  return true;
}

std::optional<int64_t> CDeductJournal::Begin(const DeductionRow& r, uint32_t cardSerial,
                                             const std::string& operatorName) {
  if (!usable_) return std::nullopt;
  const QString now = QString::fromStdString(platform::NowText());
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "INSERT INTO entry (state, created, changed, card_serial, TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, "
      "CardSn, SumFare, MngFare, OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode, "
      "Operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)"));
  const QVariant values[] = {static_cast<int>(JournalState::Started),
                             now,
                             now,
                             static_cast<qlonglong>(cardSerial),
                             r.TermID,
                             static_cast<qlonglong>(r.SamCardNo),
                             r.IsCpuCard,
                             static_cast<qlonglong>(r.CustomerId),
                             static_cast<qlonglong>(r.CardNo),
                             static_cast<qlonglong>(r.CardSn),
                             r.SumFare,
                             r.MngFare,
                             r.OddFare,
                             r.OpFare,
                             r.OpCount,
                             QString::fromStdString(r.Opdt),
                             r.WalletType,
                             static_cast<qlonglong>(r.CardASN),
                             r.AccCode,
                             operatorName.empty() ? QVariant(QMetaType(QMetaType::QString))
                                                  : QVariant(QString::fromStdString(operatorName))};
  for (const QVariant& v : values) q.addBindValue(v);
  if (!q.exec()) {
    Fail(q.lastError().text().toStdString());
    return std::nullopt;
  }
  return q.lastInsertId().toLongLong();
}

bool CDeductJournal::SetState(int64_t id, JournalState state, const QString& extra,
                              const std::vector<QVariant>& params) {
  if (!usable_) return false;
  std::vector<QVariant> all = {static_cast<int>(state), QString::fromStdString(platform::NowText())};
  all.insert(all.end(), params.begin(), params.end());
  all.push_back(static_cast<qlonglong>(id));
  return Exec(QStringLiteral("UPDATE entry SET state = ?, changed = ?") + extra + QStringLiteral(" WHERE id = ?"),
              all);
}

bool CDeductJournal::MarkWritten(int64_t id, uint32_t tac, uint32_t samTradeNo) {
  return SetState(id, JournalState::Pending, QStringLiteral(", Tac = ?, SamTradeNo = ?"),
                  {static_cast<int>(static_cast<int32_t>(tac)), static_cast<int>(static_cast<int32_t>(samTradeNo))});
}

bool CDeductJournal::MarkRefused(int64_t id) { return SetState(id, JournalState::Refused); }

bool CDeductJournal::MarkUnconfirmed(int64_t id, uint32_t tac, uint32_t samTradeNo) {
  return SetState(id, JournalState::Unconfirmed, QStringLiteral(", Tac = ?, SamTradeNo = ?"),
                  {static_cast<int>(static_cast<int32_t>(tac)), static_cast<int>(static_cast<int32_t>(samTradeNo))});
}

bool CDeductJournal::MarkDone(int64_t id) { return SetState(id, JournalState::Done); }

std::vector<JournalEntry> CDeductJournal::Entries(const std::vector<JournalState>& states) {
  std::vector<JournalEntry> out;
  if (!usable_ || states.empty()) return out;
  QString in;
  for (JournalState s : states) in += (in.isEmpty() ? "" : ",") + QString::number(static_cast<int>(s));
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  const QString columns = QLatin1String(kColumns) + QStringLiteral(", ") +
                          (hasOperator_ ? QLatin1String(kOperatorColumn) : QLatin1String("NULL"));
  if (!q.exec(QStringLiteral("SELECT %1 FROM entry WHERE state IN (%2) ORDER BY id").arg(columns, in))) {
    Fail(q.lastError().text().toStdString());
    return out;
  }
  while (q.next()) {
    JournalEntry e;
    int c = 0;
    e.Id = q.value(c++).toLongLong();
    e.State = static_cast<JournalState>(q.value(c++).toInt());
    e.Created = q.value(c++).toString().toStdString();
    e.CardSerial = static_cast<uint32_t>(q.value(c++).toLongLong());
    DeductionRow& r = e.Row;
    r.TermID = q.value(c++).toInt();
    r.SamCardNo = q.value(c++).toLongLong();
    r.IsCpuCard = q.value(c++).toInt();
    r.CustomerId = q.value(c++).toLongLong();
    r.CardNo = q.value(c++).toLongLong();
    r.CardSn = q.value(c++).toLongLong();
    r.SumFare = q.value(c++).toInt();
    r.MngFare = q.value(c++).toInt();
    r.OddFare = q.value(c++).toInt();
    r.OpFare = q.value(c++).toInt();
    r.OpCount = q.value(c++).toInt();
    r.Opdt = q.value(c++).toString().toStdString();
    r.WalletType = q.value(c++).toInt();
    r.SamTradeNo = q.value(c++).toInt();
    r.Tac = q.value(c++).toInt();
    r.CardASN = q.value(c++).toLongLong();
    r.AccCode = q.value(c++).toInt();
    e.Operator = q.value(c++).toString().toStdString();
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<JournalEntry> CDeductJournal::MarkStartedUnconfirmed() {
  std::vector<JournalEntry> started = Entries({JournalState::Started});
  for (JournalEntry& e : started) {
    if (!SetState(e.Id, JournalState::Unconfirmed)) break;
    e.State = JournalState::Unconfirmed;
  }
  return started;
}

}  // namespace varnok::deduct

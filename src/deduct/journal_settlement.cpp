#include "deduct/journal_settlement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <ctime>
#include <optional>

#include "deduct/journal.h"
#include "deduct/journal_connection.h"
#include "platform/clock.h"

namespace varnok::deduct {
namespace {

constexpr const char* kSettlementTable =
    "CREATE TABLE IF NOT EXISTS settlement (entry INTEGER PRIMARY KEY REFERENCES entry (id), "
    "settled TEXT NOT NULL, settled_by TEXT NOT NULL, note TEXT NOT NULL)";

QSqlDatabase Db(const QString& name) { return QSqlDatabase::database(name, false); }

bool HasSettlementTable(QSqlDatabase db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settlement'")) &&
         q.next();
}

std::string ErrorOf(const QSqlQuery& q) { return q.lastError().text().toStdString(); }

// Why the entry cannot be settled, or nothing when it can.
std::optional<std::string> NotSettleable(QSqlDatabase db, int64_t id) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT state, (SELECT settled FROM settlement WHERE entry = ?) FROM entry WHERE id = ?"));
  q.addBindValue(static_cast<qlonglong>(id));
  q.addBindValue(static_cast<qlonglong>(id));
  if (!q.exec()) return ErrorOf(q);
  if (!q.next()) return "the journal has no entry #" + std::to_string(id);
  const auto state = static_cast<JournalState>(q.value(0).toInt());
  if (!q.value(1).isNull())
    return "entry #" + std::to_string(id) + " was settled already, at " + q.value(1).toString().toStdString();
  if (state != JournalState::Unconfirmed)
    return "entry #" + std::to_string(id) + " is " + JournalStateName(state) +
           (state == JournalState::Started
                ? ": its purse write has not come back; while Varnok runs it may still, and the next start of "
                  "Varnok makes it unconfirmed"
                : state == JournalState::Pending ? ": Varnok sends it to the card system's database itself"
                                                 : ": nothing is left to settle") +
           "; only an unconfirmed entry is settled";
  return std::nullopt;
}

std::optional<std::string> InsertSettlement(QSqlDatabase db, int64_t id, const std::string& note,
                                            const std::string& by) {
  QSqlQuery insert(db);
  insert.prepare(QStringLiteral("INSERT INTO settlement (entry, settled, settled_by, note) VALUES (?, ?, ?, ?)"));
  insert.addBindValue(static_cast<qlonglong>(id));
  insert.addBindValue(QString::fromStdString(platform::NowText()));
  insert.addBindValue(QString::fromStdString(by));
  insert.addBindValue(QString::fromStdString(note));
  if (!insert.exec()) return ErrorOf(insert);
  return std::nullopt;
}

// One write transaction: the entry cannot change between the look and the
// settlement. What went wrong (the caller rolls back), or nothing.
std::optional<std::string> SettleInTransaction(QSqlDatabase db, int64_t id, const std::string& note,
                                               const std::string& by) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return ErrorOf(q);
  if (!q.exec(QString::fromLatin1(kSettlementTable))) return ErrorOf(q);
  if (std::optional<std::string> why = NotSettleable(db, id)) return why;
  if (std::optional<std::string> why = InsertSettlement(db, id, note, by)) return why;
  if (!QSqlQuery(db).exec(QStringLiteral("COMMIT"))) return db.lastError().text().toStdString();
  return std::nullopt;
}

}  // namespace

CJournalRecords::CJournalRecords() : name_(NewConnectionName("journal-records")) {}

CJournalRecords::~CJournalRecords() { DropConnection(name_); }

bool CJournalRecords::Open(const std::string& path, bool readOnly) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db.setDatabaseName(QString::fromStdString(path));
  // Never creates the file: it must be there, and be the journal.
  db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000")
                                : QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
  if (!readOnly) db.setDatabaseName(QStringLiteral("file:%1?mode=rw").arg(QString::fromStdString(path)));
  if (!db.open()) {
    error_ = db.lastError().text().toStdString();
    return false;
  }
  QSqlQuery q(db);
  if (!readOnly && !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
    error_ = q.lastError().text().toStdString();
    return false;
  }
  return true;
}

std::map<int64_t, Settlement> CJournalRecords::Settlements() {
  std::map<int64_t, Settlement> out;
  QSqlDatabase db = Db(name_);
  if (!HasSettlementTable(db)) return out;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT entry, settled, settled_by, note FROM settlement"))) return out;
  while (q.next())
    out[q.value(0).toLongLong()] = {q.value(1).toString().toStdString(), q.value(2).toString().toStdString(),
                                    q.value(3).toString().toStdString()};
  return out;
}

std::map<int64_t, std::string> CJournalRecords::Operators() {
  std::map<int64_t, std::string> out;
  QSqlDatabase db = Db(name_);
  const QSqlRecord columns = db.record(QStringLiteral("entry"));
  QString column;
  for (int i = 0; i < columns.count() && column.isEmpty(); ++i)
    if (columns.fieldName(i).contains(QLatin1String("operator"), Qt::CaseInsensitive)) column = columns.fieldName(i);
  if (column.isEmpty()) return out;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT id, \"%1\" FROM entry").arg(column))) return out;
  while (q.next())
    if (!q.value(1).isNull()) out[q.value(0).toLongLong()] = q.value(1).toString().toStdString();
  return out;
}

bool CJournalRecords::Settle(int64_t id, const std::string& note, const std::string& by) {
  QSqlDatabase db = Db(name_);
  const std::optional<std::string> why = SettleInTransaction(db, id, note, by);
  if (!why) return true;
  error_ = *why;
  QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
  return false;
}

}  // namespace varnok::deduct

// The deduction journal's entries: a new one before each purse write, its
// state as the write and the row go, and the listing.
#include "deduct/journal.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "config/settings.h"
#include "deduct/journal_connection.h"
#include "deduct/journal_schema.h"
#include "platform/clock.h"

namespace varnok::deduct {
namespace {

using namespace journal_schema;

// The entry of the query's current row (the columns of kColumns, then the
// operator).
JournalEntry EntryAt(const QSqlQuery& q) {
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
  return e;
}

// A new entry, Started, before its purse write: the write's SamTradeNo and
// Tac are not known yet.
constexpr const char* kInsertStarted =
    "INSERT INTO entry (state, created, changed, card_serial, TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, "
    "CardSn, SumFare, MngFare, OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode, "
    "Operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)";

// The values of kInsertStarted's placeholders, in their order.
std::vector<QVariant> StartedValues(const DeductionRow& r, uint32_t cardSerial, const std::string& operatorName) {
  const QString now = QString::fromStdString(platform::NowText());
  return {static_cast<int>(JournalState::Started),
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
          operatorName.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromStdString(operatorName))};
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

CDeductJournal::CDeductJournal() : name_(NewConnectionName("deduct-journal")) {}

CDeductJournal::~CDeductJournal() { DropConnection(name_); }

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

std::optional<int64_t> CDeductJournal::Begin(const DeductionRow& r, uint32_t cardSerial,
                                             const std::string& operatorName) {
  if (!usable_) return std::nullopt;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  q.prepare(QLatin1String(kInsertStarted));
  for (const QVariant& v : StartedValues(r, cardSerial, operatorName)) q.addBindValue(v);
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
  while (q.next()) out.push_back(EntryAt(q));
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

// Opening the deduction journal: the file made owner-only before SQLite
// sees it, checked to be ours before anything is changed, the schema made
// for a new one and the columns added later for an older one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "deduct/journal.h"
#include "deduct/journal_schema.h"

namespace varnok::deduct {

using namespace journal_schema;

// Makes sure there is a regular file at `path_`, created owner-only when
// there is none; `fresh` when it holds no journal yet.
bool CDeductJournal::PrepareFile(bool readOnly, bool& fresh) {
  const std::string& path = path_;
  fresh = false;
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
  return true;
}

bool CDeductJournal::Scalar(const QString& sql, QVariant& out) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!q.exec(sql) || !q.next()) {
    error_ = q.lastError().text().toStdString();
    if (error_.empty()) error_ = "no answer to " + sql.toStdString();
    return false;
  }
  out = q.value(0);
  return true;
}

// Every change committed synchronously (never for the listing command).
bool CDeductJournal::MakeDurable(bool readOnly) {
  if (readOnly) return true;
  usable_ = true;
  QVariant v;
  if (!Scalar(QStringLiteral("PRAGMA journal_mode=WAL"), v) || !Exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
    usable_ = false;
    return false;
  }
  return true;
}

bool CDeductJournal::CreateSchema() {
  if (!Exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
  for (const char* s : kSchema)
    if (!Exec(QString::fromLatin1(s))) return false;
  if (!Exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId))) return false;
  if (!Exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion))) return false;
  return Exec(QStringLiteral("COMMIT"));
}

// Ours before anything is changed: a file that is not is left as it is.
bool CDeductJournal::CheckOurs() {
  QVariant v;
  if (!Scalar(QStringLiteral("PRAGMA application_id"), v)) return false;
  if (v.toInt() != kApplicationId) {
    error_ = path_ + " is not a deduction journal";
    return false;
  }
  if (!Scalar(QStringLiteral("PRAGMA user_version"), v)) return false;
  if (v.toInt() != kSchemaVersion) {
    error_ = path_ + " has an unknown journal version " + v.toString().toStdString();
    return false;
  }
  if (!Scalar(QStringLiteral("PRAGMA quick_check"), v)) return false;
  if (v.toString() != QLatin1String("ok")) {
    error_ = path_ + " is damaged: " + v.toString().toStdString();
    return false;
  }
  return true;
}

bool CDeductJournal::Open(const std::string& path, bool readOnly) {
  path_ = path;
  error_.clear();
  usable_ = false;
  bool fresh = false;
  if (!PrepareFile(readOnly, fresh)) return false;
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db.setDatabaseName(QString::fromStdString(path));
  db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000")
                                : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
  if (!db.open()) {
    error_ = db.lastError().text().toStdString();
    return false;
  }
  if (fresh) return MakeDurable(false) && CreateSchema() && AddLaterColumns(false);
  if (!CheckOurs() || !MakeDurable(readOnly)) return false;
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

}  // namespace varnok::deduct

#include "fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config/settings.h"
#include "log/run_log.h"
#include "platform/codepage.h"
#include "seed.h"
#include "verify/connection_string.h"

namespace varnok::test {

std::string BackendName(Backend b) {
  switch (b) {
    case Backend::Sqlite: return "Sqlite";
    case Backend::Postgres: return "Postgres";
    case Backend::PgOdbc: return "PgOdbc";
  }
  return "?";
}

PgServer* SharedPg(std::string* why) {
  static std::unique_ptr<PgServer> server;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto s = std::make_unique<PgServer>();
    if (!s->Start()) {
      failure = "cannot start PostgreSQL: " + s->error();
    } else if (!s->CreateUserAndDatabase(kPgUser, kPgPassword, kPgDatabase)) {
      failure = "cannot create the user and database: " + s->error();
    } else {
      server = std::move(s);
    }
  }
  if (!server && why) *why = failure;
  return server.get();
}

void DbFixture::Prepare(Backend backend) {
  backend_ = backend;
  dir_ = std::make_unique<TempDir>();
  oldCwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_->path());
  std::filesystem::create_directory(dir_->path() / "Photos");
  std::filesystem::create_directory(dir_->path() / log::kLogFolder);
  ::setenv("VARNOK_SYSTEM_DIR", dir_->str().c_str(), 1);

  clock_ = std::make_unique<platform::ManualClock>(platform::FromLocalTime(2026, 6, 15, 10, 0, 0));

  settings_.DisplayPhoto = 1;
  settings_.IDType = 1;

  const QString name = QStringLiteral("fixture");
  if (backend == Backend::Sqlite) {
    sqliteFile_ = (dir_->path() / "identity.db").string();
    db_ = QSqlDatabase::addDatabase("QSQLITE", name);
    db_.setDatabaseName(QString::fromStdString(sqliteFile_));
    WriteConnectionSettings(sqliteFile_, "identity", "demo", "demo");
    SetSysMode("DBProvider", "SQLite");
  } else {
    std::string why;
    PgServer* pg = SharedPg(&why);
    ASSERT_NE(pg, nullptr) << why;
    ASSERT_TRUE(pg->Running() || pg->Start()) << pg->error();
    db_ = QSqlDatabase::addDatabase("QPSQL", name);
    db_.setHostName(QString::fromStdString(pg->host()));
    db_.setPort(pg->port());
    db_.setDatabaseName(kPgDatabase);
    db_.setUserName(kPgUser);
    db_.setPassword(QString::fromUtf8(kPgPassword));
    if (backend == Backend::Postgres) {
      WriteConnectionSettings(pg->HostPort(), kPgDatabase, kPgUser, kPgPassword);
      SetSysMode("DBProvider", "PostgreSQL");
    } else {
      WriteConnectionSettings(pg->host() + "," + std::to_string(pg->port()), kPgDatabase, kPgUser, kPgPassword);
      SetSysMode("DBProvider", "PgOdbc");
      SetSysMode("Provider.PgOdbc", "QODBC");
      SetSysMode("OdbcDriver.PgOdbc", "PostgreSQL Unicode");
    }
  }
  ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
  QString error;
  ASSERT_TRUE(seed::CreateSchema(db_, &error)) << error.toStdString();
  InsertDepartment("D01", QStringLiteral("计算机学院"));
  InsertDepartment("D02", QStringLiteral("数学学院"));
}

std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info) { return BackendName(info.param); }

std::string DbFixture::ConnectionString() const {
  using verify::QuoteConnectionValue;
  if (backend_ == Backend::Sqlite)
    return "Provider=SQLite;User ID=demo;pwd=demo;Initial Catalog=identity;Data Source=" +
           QuoteConnectionValue(sqliteFile_);
  PgServer* pg = SharedPg();
  const std::string source = backend_ == Backend::Postgres ? pg->HostPort()
                                                           : pg->host() + "," + std::to_string(pg->port());
  return std::string("Provider=") + (backend_ == Backend::Postgres ? "PostgreSQL" : "PgOdbc") +
         ";User ID=" + QuoteConnectionValue(kPgUser) + ";pwd=" + QuoteConnectionValue(kPgPassword) +
         ";Initial Catalog=" + QuoteConnectionValue(kPgDatabase) + ";Data Source=" + QuoteConnectionValue(source);
}

void DbFixture::TearDown() {
  if (db_.isValid()) {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase("fixture");
  }
  if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_);
  dir_.reset();
}

void DbFixture::WriteConnectionSettings(const std::string& server, const std::string& database,
                                        const std::string& user, const std::string& password) {
  std::string u, p;
  config::ScrambleText(user, u);
  config::ScrambleText(password, p);
  config::IniWrite(config::kSectionAutoInput, "DBServerName", server);
  config::IniWrite(config::kSectionAutoInput, "Database", database);
  config::IniWrite(config::kSectionAutoInput, "DBUSER", user.empty() ? "" : u);
  config::IniWrite(config::kSectionAutoInput, "DBPWD", password.empty() ? "" : p);
}

void DbFixture::SetSysMode(const std::string& key, const std::string& value) {
  config::IniWrite(config::kSectionSysMode, key, value);
}

bool DbFixture::Exec(const QString& sql, const QVariantList& params) {
  QSqlQuery q(db_);
  if (params.isEmpty()) {
    if (q.exec(sql)) return true;
    ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return false;
  }
  if (!q.prepare(sql)) {
    ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return false;
  }
  for (const QVariant& v : params) q.addBindValue(v.isValid() ? v : QVariant(QMetaType::fromType<QString>()));
  if (!q.exec()) {
    ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return false;
  }
  return true;
}

void DbFixture::InsertClassic(const ClassicRow& r) {
  QVariant photo = r.photo;
  if (!photo.isValid()) photo = QVariant(QMetaType::fromType<QByteArray>());
  Exec("INSERT INTO T_Customers (CustomerID, CardNo, Name, Status, MedicalType, Account, NoUseDate, outid, "
       "DragonCardNo, AlterDt, Photo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
       {r.id, r.card, r.name, r.status, r.medical, r.account, r.noUse, r.outid, r.dragon, r.alter, photo});
}

void DbFixture::InsertCurrent(const CurrentRow& r) {
  Exec("INSERT INTO base_customers (customerid, cardno, name, status, outid, NOUSEDATE, IDCARDNO, CUSTDEPT) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       {r.id, r.card, r.name, r.status, r.outid, r.noUse, r.idcard, r.dept});
  if (r.infoRow) Exec("INSERT INTO base_customers_info (outid, barcode) VALUES (?, ?)", {r.outid, r.barcode});
  if (r.photo.isValid()) Exec("INSERT INTO BASE_CUSTOMERS_PHOTO (outid, photo) VALUES (?, ?)", {r.outid, r.photo});
}

void DbFixture::InsertDepartment(const QString& code, const QVariant& name) {
  Exec("INSERT INTO T_Depment (dpcode, dpname) VALUES (?, ?)", {code, name});
  Exec("INSERT INTO base_department (DPCODE, DPNAME) VALUES (?, ?)", {code, name});
}

void DbFixture::PutCard(const std::string& customerId, const std::string& cardNo, const std::string& status) {
  record_.CustomerId = customerId;
  record_.CardNo = cardNo;
  record_.StatusText = status;
  record_.Name = "卡上姓名";
  record_.OutId = "S1001";
  record_.IdCardNo = "card-idcard";
  record_.Barcode = "L1001";
  record_.Department.clear();
  record_.OutputId = "card-output";
  record_.MedicalType = -1;
  allowed_ = 0;
}

std::string DbFixture::LogText() const {
  const std::string bytes = ReadFile(dir_->path() / "Log" / "RidoZERA.log");
  std::string utf8;
  if (!platform::FromCodePage(bytes, utf8)) return bytes;
  return utf8;
}

}  // namespace varnok::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

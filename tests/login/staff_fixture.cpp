#include "staff_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <filesystem>

#include "config/settings.h"
#include "log/run_log.h"
#include "platform/codepage.h"

namespace varnok::test {

std::string StaffDbName(const ::testing::TestParamInfo<StaffDb>& info) {
  return info.param == StaffDb::Sqlite ? "Sqlite" : "Postgres";
}

void StaffFixture::Prepare(StaffDb kind) {
  kind_ = kind;
  dir_ = std::make_unique<TempDir>();
  oldCwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_->path());
  std::filesystem::create_directory(dir_->path() / log::kLogFolder);
  ::setenv("VARNOK_SYSTEM_DIR", dir_->str().c_str(), 1);

  const QString name = QStringLiteral("staff-fixture");
  if (kind == StaffDb::Sqlite) {
    sqliteFile_ = (dir_->path() / "staff.db").string();
    db_ = QSqlDatabase::addDatabase("QSQLITE", name);
    db_.setDatabaseName(QString::fromStdString(sqliteFile_));
    SetSysMode("Provider.MSDAORA.1", "QSQLITE");
    WriteLoginSettings(sqliteFile_, "demo", "demo");
  } else {
    pg_ = std::make_unique<PgServer>();
    ASSERT_TRUE(pg_->Start()) << pg_->error();
    ASSERT_TRUE(pg_->CreateUserAndDatabase(kStaffUser, kStaffPassword, kStaffUser)) << pg_->error();
    db_ = QSqlDatabase::addDatabase("QPSQL", name);
    db_.setHostName(QString::fromStdString(pg_->host()));
    db_.setPort(pg_->port());
    db_.setDatabaseName(kStaffUser);
    db_.setUserName(kStaffUser);
    db_.setPassword(QString::fromUtf8(kStaffPassword));
    SetSysMode("Provider.MSDAORA.1", "QPSQL");
    WriteLoginSettings(pg_->HostPort(), kStaffUser, kStaffPassword);
  }
  ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
  CreateStaffTable();
}

void StaffFixture::TearDown() {
  if (db_.isValid()) {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase("staff-fixture");
  }
  if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_);
  pg_.reset();
  dir_.reset();
}

std::string StaffFixture::Server() const { return kind_ == StaffDb::Sqlite ? sqliteFile_ : pg_->HostPort(); }

bool StaffFixture::Exec(const QString& sql, const QVariantList& params) {
  QSqlQuery q(db_);
  bool ok;
  if (params.isEmpty()) {
    ok = q.exec(sql);
  } else {
    ok = q.prepare(sql);
    for (const QVariant& v : params) q.addBindValue(v.isValid() ? v : QVariant(QMetaType::fromType<int>()));
    if (ok) ok = q.exec();
  }
  if (!ok) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
  return ok;
}

void StaffFixture::CreateStaffTable(const char* cardType) {
  {
    QSqlQuery drop(db_);
    drop.exec("DROP TABLE IF EXISTS BASE_EMP");
  }
  Exec(QStringLiteral("CREATE TABLE BASE_EMP (empcode VARCHAR(20) NOT NULL PRIMARY KEY, emppwd VARCHAR(64), "
                      "EMPCARDNO %1, empname VARCHAR(40))")
           .arg(cardType));
  AddStaff("admin", "123456", 3001);
  AddStaff("op01", "111111", 3002);
  AddStaff("op02", "222222", 0);
}

void StaffFixture::AddStaff(const QString& code, const QString& password, const QVariant& card) {
  Exec("INSERT INTO BASE_EMP (empcode, emppwd, EMPCARDNO, empname) VALUES (?, ?, ?, ?)",
       {code, password, card, QStringLiteral("职员")});
}

int StaffFixture::StaffRows() {
  QSqlQuery q(db_);
  if (!q.exec("SELECT COUNT(*) FROM BASE_EMP") || !q.next()) return -1;
  return q.value(0).toInt();
}

void StaffFixture::WriteLoginSettings(const std::string& server, const std::string& user,
                                      const std::string& password) {
  auto put = [](const char* key, const std::string& plain) {
    std::string stored;
    if (!plain.empty()) config::ScrambleText(plain, stored);
    config::IniWrite(config::kSectionAutoInput, key, stored);
  };
  put("SERVER", server);
  put("USER", user);
  put("CODE", password);
}

void StaffFixture::SetSysMode(const std::string& key, const std::string& value) {
  config::IniWrite(config::kSectionSysMode, key, value);
}

std::string StaffFixture::LogText() const {
  const std::string bytes = ReadFile(dir_->path() / "Log" / "RidoZERA.log");
  std::string utf8;
  if (!platform::FromCodePage(bytes, utf8)) return bytes;
  return utf8;
}

std::vector<std::string> StaffFixture::LeftoverConnections() const {
  std::vector<std::string> out;
  for (const QString& n : QSqlDatabase::connectionNames())
    if (n != QStringLiteral("staff-fixture")) out.push_back(n.toStdString());
  return out;
}

int StaffFixture::ServerSessions() {
  if (kind_ != StaffDb::Postgres) return 0;
  std::string out;
  if (!pg_->Psql("select count(*) from pg_stat_activity where usename = 'staff' and pid <> pg_backend_pid()",
                 "postgres", &out))
    return -1;
  // The fixture's own session is one of them.
  return std::atoi(out.c_str()) - 1;
}

}  // namespace varnok::test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

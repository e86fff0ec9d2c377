// The connection routine and the lookups' handling of a connection that
// goes away, on real servers.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <chrono>
#include <filesystem>

#include "fixture.h"
#include "seed.h"
#include "verify/ado.h"
#include "verify/com_error.h"
#include "verify/identity_db.h"

namespace varnok::test {
namespace {

const std::string kConnecting = "Varnok---正在连接数据库...";
const std::string kFailed = "Varnok---连接数据库失败!";

using Calls = std::vector<std::string>;
const Calls kSuccessTips = {"set:" + kConnecting, "show:3000", "set:" + kFailed, "set:Varnok", "show:3000"};
const Calls kFailureTips = {"set:" + kConnecting, "show:3000", "set:" + kFailed, "show:3000"};
const Calls kNoAttemptTips = {"set:" + kFailed, "show:3000"};

class ConnectTest : public BackendTest {
 protected:
  std::unique_ptr<verify::CIdentityDb> MakeDb() {
    return std::make_unique<verify::CIdentityDb>(tip_, settings_, record_, allowed_, Services());
  }
  std::string Server() const {
    if (backend_ == Backend::Sqlite) return sqliteFile_;
    return backend_ == Backend::Postgres ? SharedPg()->HostPort()
                                         : SharedPg()->host() + "," + std::to_string(SharedPg()->port());
  }
  bool Lookup(verify::CIdentityDb& db, bool classic) { return classic ? db.LookupClassic() : db.LookupCurrent(); }
};

// The same on a real server only.
class ServerTest : public ConnectTest {};

TEST_P(ConnectTest, ConnectsWithTipsAndALogLine) {
  auto db = MakeDb();
  db->IdleCount() = 7;
  std::vector<bool> connecting;
  tip_.onCall = [&] { connecting.push_back(db->DbConnecting()); };
  EXPECT_TRUE(db->ConnectIdentityDb());
  tip_.onCall = nullptr;
  EXPECT_EQ(connecting, std::vector<bool>(kSuccessTips.size(), true));
  EXPECT_TRUE(db->DbConnected());
  EXPECT_FALSE(db->DbConnecting());
  EXPECT_EQ(db->IdleCount(), 0);
  EXPECT_EQ(tip_.calls, kSuccessTips);
  const std::string log = LogText();
  EXPECT_NE(log.find("|10|正在连接数据库服务器 『" + Server() + "』...\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPgPassword), std::string::npos);

  // Connecting again while open closes and reopens the same objects.
  InsertCurrent(CurrentRow{});
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_TRUE(db->ConnectIdentityDb());
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");

  db->CloseAll();
  EXPECT_FALSE(db->DbConnected());
  PutCard();
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_EQ(record_.Department, "服务器数据库未连接");
}

TEST_P(ServerTest, TheServerGoingAwayBetweenTwoCards) {
  InsertClassic(ClassicRow{});
  InsertCurrent(CurrentRow{});
  PgServer* pg = SharedPg();
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "current");
    auto db = MakeDb();
    ASSERT_TRUE(db->ConnectIdentityDb());
    PutCard();
    EXPECT_TRUE(Lookup(*db, classic));
    EXPECT_EQ(record_.StatusText, "正常");

    ASSERT_TRUE(pg->Stop());
    PutCard();
    allowed_ = 1;
    EXPECT_FALSE(Lookup(*db, classic));
    EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
    EXPECT_EQ(allowed_, 0);
    EXPECT_FALSE(db->DbConnected());

    // The next card finds no connection: the verification reconnects first.
    ASSERT_TRUE(pg->Start()) << pg->error();
    PutCard();
    if (!db->DbConnected()) {
      EXPECT_TRUE(db->ConnectIdentityDb());
    }
    EXPECT_TRUE(Lookup(*db, classic));
    EXPECT_EQ(record_.StatusText, "正常");
    EXPECT_EQ(allowed_, 1);
  }
  EXPECT_NE(LogText().find("|100|ValidCustomerInfo"), std::string::npos);
}

TEST_P(ServerTest, ALostConnectionSeenByAnotherUserIsNoLongerConnected) {
  InsertCurrent(CurrentRow{});
  auto db = MakeDb();
  ASSERT_TRUE(db->ConnectIdentityDb());
  ASSERT_TRUE(SharedPg()->Psql("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'varnok' "
                               "and pid <> pg_backend_pid()"));
  // The deduction record writing on the shared connection finds it gone.
  uint32_t code = 0;
  try {
    db->RunOnConnection([](verify::AdoConnection& c) {
      c.BeginTrans();
      c.Execute("INSERT INTO BASE_EMP (empcode) VALUES ('x')");
      c.CommitTrans();
    });
  } catch (const verify::ComError& e) {
    code = e.hr;
  }
  EXPECT_EQ(code, verify::kHrFail);
  EXPECT_FALSE(db->DbConnected());
  PutCard();
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_EQ(record_.Department, "服务器数据库未连接");
  ASSERT_TRUE(db->ConnectIdentityDb());
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");
}

TEST_P(ServerTest, AQueryTimeOutClosesTheConnection) {
  InsertClassic(ClassicRow{});
  InsertCurrent(CurrentRow{});
  SetSysMode("DBQueryTimeout", "1");
  // The window waits past the statement's time-out, so the time-out itself is seen.
  SetSysMode("DBWaitMs", "5000");
  ASSERT_TRUE(Exec("CREATE OR REPLACE FUNCTION slow_true() RETURNS boolean LANGUAGE sql AS $$ SELECT true FROM pg_sleep(4) $$"));
  auto db = MakeDb();
  ASSERT_TRUE(db->ConnectIdentityDb());

  // The customer query of the current schema.
  ASSERT_TRUE(Exec("CREATE OR REPLACE VIEW V_CUSTDEPT AS SELECT DPCODE, DPNAME FROM base_department WHERE slow_true()"));
  PutCard();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
  EXPECT_FALSE(db->DbConnected());

  // The department query of the classic schema: still typed, but closed.
  ASSERT_TRUE(Exec("CREATE OR REPLACE VIEW v_depment AS SELECT dpcode, dpname FROM T_Depment WHERE slow_true()"));
  ASSERT_TRUE(db->ConnectIdentityDb());
  PutCard();
  EXPECT_FALSE(db->LookupClassic());
  EXPECT_EQ(record_.StatusText, "正常");
  EXPECT_EQ(allowed_, 1);
  EXPECT_EQ(record_.Department, "D01");
  EXPECT_FALSE(db->DbConnected());
  EXPECT_NE(LogText().find("|100|查找单位名称"), std::string::npos);
}

TEST_P(ServerTest, AWrongPasswordIsReportedWithoutTheSecret) {
  const std::string wrong = "Wr0ng;Pwd=Secret'x";
  WriteConnectionSettings(Server(), kPgDatabase, kPgUser, wrong);
  auto db = MakeDb();
  EXPECT_FALSE(db->ConnectIdentityDb());
  EXPECT_FALSE(db->DbConnected());
  EXPECT_FALSE(db->DbConnecting());
  EXPECT_EQ(tip_.calls, kFailureTips);
  const std::string log = LogText();
  EXPECT_NE(log.find("|100|与身份库进行连接 ..."), std::string::npos) << log;
  EXPECT_NE(log.find("password"), std::string::npos) << log;  // the provider's description
  EXPECT_EQ(log.find("Wr0ng"), std::string::npos) << log;
  EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
}

TEST_P(ServerTest, AServerThatNeverAnswersTimesOutInTheBackground) {
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::string server = backend_ == Backend::Postgres ? "127.0.0.1:" + std::to_string(silent.port())
                                                           : "127.0.0.1," + std::to_string(silent.port());
  WriteConnectionSettings(server, kPgDatabase, kPgUser, kPgPassword);
  auto db = MakeDb();
  db->SetConnectTimeoutSeconds(2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db->ConnectIdentityDb());
  // The caller waits about a second; the log-in goes on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(db->DbConnecting());
  EXPECT_EQ(tip_.calls, Calls(kFailureTips.begin(), kFailureTips.end() - 1));
  // Its outcome comes through the event loop once the time-out is over.
  EXPECT_TRUE(PumpUntil([&] { return !db->DbConnecting(); }, 12000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(tip_.calls, kFailureTips);
  EXPECT_FALSE(db->DbConnected());
  EXPECT_NE(LogText().find("|100|与身份库进行连接 ..."), std::string::npos) << LogText();

  // The hand-set key wins over the default.
  tip_.calls.clear();
  SetSysMode("DBConnectTimeout", "1");
  db->SetConnectTimeoutSeconds(0);
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(db->ConnectIdentityDb());
  EXPECT_TRUE(PumpUntil([&] { return !db->DbConnecting(); }, 8000));
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(8));
  EXPECT_EQ(tip_.calls, kFailureTips);
}

INSTANTIATE_TEST_SUITE_P(Db, ConnectTest, ::testing::Values(Backend::Sqlite, Backend::Postgres, Backend::PgOdbc),
                         BackendParamName);
INSTANTIATE_TEST_SUITE_P(Db, ServerTest, ::testing::Values(Backend::Postgres, Backend::PgOdbc), BackendParamName);

class ConnectSqliteTest : public DbFixture {};

TEST_F(ConnectSqliteTest, AnEmptySettingMakesNoAttempt) {
  struct Case {
    const char* label;
    std::string server, database, user, password;
  };
  const Case cases[] = {
      {"DBPWD empty", sqliteFile_, "identity", "demo", ""},
      {"DBUSER empty", sqliteFile_, "identity", "", "demo"},
      {"Database empty", sqliteFile_, "", "demo", "demo"},
      {"DBServerName empty", "", "identity", "demo", "demo"},
  };
  auto db = std::make_unique<verify::CIdentityDb>(tip_, settings_, record_, allowed_, Services());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteConnectionSettings(sqliteFile_, "identity", "demo", "demo");
    ASSERT_TRUE(db->ConnectIdentityDb());
    WriteConnectionSettings(c.server, c.database, c.user, c.password);
    tip_.calls.clear();
    std::filesystem::remove(dir_->path() / "Log" / "RidoZERA.log");
    EXPECT_FALSE(db->ConnectIdentityDb());
    EXPECT_FALSE(db->DbConnected());
    EXPECT_FALSE(db->DbConnecting());
    EXPECT_EQ(tip_.calls, kNoAttemptTips);
    EXPECT_EQ(LogText(), "");
  }
}

TEST_F(ConnectSqliteTest, ReconnectingWhileOpenUsesTheNewSettings) {
  InsertCurrent(CurrentRow{});
  // A second database holding the same customer under another name.
  const std::string other = (dir_->path() / "other.db").string();
  {
    QSqlDatabase second = QSqlDatabase::addDatabase("QSQLITE", "second");
    second.setDatabaseName(QString::fromStdString(other));
    ASSERT_TRUE(second.open());
    QString error;
    ASSERT_TRUE(seed::CreateSchema(second, &error)) << error.toStdString();
    QSqlQuery q(second);
    for (const char* sql :
         {"INSERT INTO base_customers (customerid, cardno, name, status, outid, CUSTDEPT) "
          "VALUES (1001, 2001, '李四', 1, 'S1001', 'D01')",
          "INSERT INTO base_customers_info (outid, barcode) VALUES ('S1001', 'B2')",
          "INSERT INTO base_department (DPCODE, DPNAME) VALUES ('D01', '新学院')"})
      ASSERT_TRUE(q.exec(sql)) << sql;
  }
  QSqlDatabase::removeDatabase("second");

  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  ASSERT_TRUE(db.ConnectIdentityDb());
  PutCard();
  ASSERT_TRUE(db.LookupCurrent());
  EXPECT_EQ(record_.Name, "张三");

  // The settings are saved again, pointing elsewhere: the open connection
  // is closed and the new database opened.
  WriteConnectionSettings(other, "identity", "demo", "demo");
  ASSERT_TRUE(db.ConnectIdentityDb());
  PutCard();
  ASSERT_TRUE(db.LookupCurrent());
  EXPECT_EQ(record_.Name, "李四");
  EXPECT_EQ(record_.Department, "新学院");
}

TEST_F(ConnectSqliteTest, AMissingDatabaseFileFails) {
  WriteConnectionSettings((dir_->path() / "absent.db").string(), "identity", "demo", "demo");
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  EXPECT_FALSE(db.ConnectIdentityDb());
  EXPECT_EQ(tip_.calls, kFailureTips);
  EXPECT_FALSE(std::filesystem::exists(dir_->path() / "absent.db"));
}

TEST_F(ConnectSqliteTest, ALockedDatabaseIsAQueryTimeOutAndTheNextCardReconnects) {
  InsertCurrent(CurrentRow{});
  SetSysMode("DBQueryTimeout", "1");
  SetSysMode("DBWaitMs", "5000");
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  ASSERT_TRUE(db.ConnectIdentityDb());
  QSqlQuery lock(db_);
  ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
  PutCard();
  EXPECT_FALSE(db.LookupCurrent());
  EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
  EXPECT_FALSE(db.DbConnected());
  ASSERT_TRUE(lock.exec("COMMIT"));
  ASSERT_TRUE(db.ConnectIdentityDb());
  PutCard();
  EXPECT_TRUE(db.LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");
}

}  // namespace
}  // namespace varnok::test

namespace varnok::test {
namespace {

// The default provider: SQL Server through ODBC with FreeTDS. No SQL Server
// is at hand, but both failures must come back within the time-out.
class ConnectFreeTdsTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    SetSysMode("DBProvider", "");
  }
};

TEST_F(ConnectFreeTdsTest, NothingListeningFailsAtOnce) {
  WriteConnectionSettings("127.0.0.1," + std::to_string(FreeLocalPort()), "cards", "sa", "pw;x=1");
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db.ConnectIdentityDb());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(tip_.calls, kFailureTips);
  const std::string log = LogText();
  EXPECT_NE(log.find("|100|与身份库进行连接 ..."), std::string::npos) << log;
  EXPECT_EQ(log.find("pw;x=1"), std::string::npos) << log;
}

TEST_F(ConnectFreeTdsTest, AServerThatNeverAnswersTimesOut) {
  SilentServer silent;
  WriteConnectionSettings("127.0.0.1," + std::to_string(silent.port()), "cards", "sa", "pw");
  SetSysMode("DBConnectTimeout", "2");
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db.ConnectIdentityDb());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(PumpUntil([&] { return !db.DbConnecting(); }, 15000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(tip_.calls, kFailureTips);
}

}  // namespace
}  // namespace varnok::test

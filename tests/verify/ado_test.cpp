// The data-access layer on each kind of database.
#include "verify/ado.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "verify/connection_string.h"

#include <QSqlQuery>
#include <filesystem>

namespace varnok::test {
namespace {

using verify::AdoConnection;
using verify::AdoRecordset;
using verify::AdoValue;

// The code of the data-access error `f` raises; 0 when it raises none.
uint32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const verify::ComError& e) {
    return e.hr;
  }
  return 0;
}

class AdoTest : public BackendTest {
 protected:
  void Open(AdoConnection& c) {
    c.ConnectionTimeout = 10;
    ASSERT_NO_THROW(c.Open(ConnectionString(), "", "")) << "cannot open";
    ASSERT_EQ(c.State(), verify::adStateOpen);
  }
};

TEST_P(AdoTest, ValuesComeBackAsTheLookupsReadThem) {
  QByteArray blob(70000, '\0');
  for (int i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  ClassicRow row;
  row.dragon = QVariant();
  row.status = 258;
  row.photo = blob;
  InsertClassic(row);
  AdoConnection c;
  Open(c);
  AdoRecordset rs;
  rs.Open("Select * From T_Customers Where CustomerID=?", c, verify::adOpenStatic, verify::adLockReadOnly,
          verify::adCmdText, {AdoValue::Int(1001)});
  ASSERT_EQ(rs.State(), verify::adStateOpen);
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_FALSE(rs.IsBOF());
  EXPECT_EQ(rs.Collect("NAME").AsText(), "张三");
  EXPECT_EQ(rs.Collect("name").AsText(), "张三");
  EXPECT_EQ(rs.Collect("Status").AsLowByte(), 2);
  EXPECT_EQ(rs.Collect("CardNo").AsInt32(), 2001);
  EXPECT_TRUE(rs.Collect("DragonCardNo").IsNull());
  EXPECT_DOUBLE_EQ(rs.Collect("AlterDt").AsDate(), verify::ToOleDate(2026, 6, 1, 9, 30));
  auto field = rs.Fields("photo");
  ASSERT_EQ(field.ActualSize(), 70000);
  const AdoValue head = field.GetChunk(100);
  const AdoValue rest = field.GetChunk(70000);
  ASSERT_TRUE(head.IsBytes());
  ASSERT_EQ(head.AsBytes().size() + rest.AsBytes().size(), 70000u);
  EXPECT_EQ(static_cast<char>(rest.AsBytes()[0]), blob[100]);
  EXPECT_EQ(static_cast<char>(rest.AsBytes().back()), blob[69999]);
  EXPECT_EQ(CodeOf([&] { (void)rs.Collect("NoSuchColumn"); }), verify::kHrItemNotFound);
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(CodeOf([&] { (void)rs.Collect("Name"); }), verify::kHrNoCurrentRow);
  rs.Close();
  EXPECT_EQ(rs.State(), verify::adStateClosed);
  EXPECT_EQ(CodeOf([&] { rs.Close(); }), verify::kHrClosed);
}

TEST_P(AdoTest, BoundTextIsNeverPartOfTheStatement) {
  InsertClassic(ClassicRow{});
  AdoConnection c;
  Open(c);
  for (const char* evil : {"x' OR '1'='1", "D01' --", "'; DROP TABLE T_Customers; --"}) {
    AdoRecordset rs;
    rs.Open("Select dpname From v_depment Where dpcode=?", c, verify::adOpenStatic, verify::adLockReadOnly,
            verify::adCmdText, {AdoValue::Text(evil)});
    EXPECT_TRUE(rs.IsEOF() && rs.IsBOF()) << evil;
  }
  auto rs = c.Execute("Select count(*) AS n From T_Customers");
  EXPECT_EQ(rs->Collect("n").AsInt32(), 1);
}

TEST_P(AdoTest, TransactionsCommitAndRollBack) {
  AdoConnection c;
  Open(c);
  const std::string insert = "INSERT INTO BASE_EMP (empcode, emppwd, EMPCARDNO, empname) VALUES (?, ?, ?, ?)";
  c.BeginTrans();
  c.Execute(insert, {AdoValue::Text("a"), AdoValue::Text("p"), AdoValue::Int(1), AdoValue::Text("甲")});
  c.RollbackTrans();
  c.BeginTrans();
  long affected = 0;
  auto none = c.Execute(insert, {AdoValue::Text("b"), AdoValue::Text("p"), AdoValue::Int(2), AdoValue()}, &affected);
  EXPECT_EQ(none->State(), verify::adStateClosed);
  EXPECT_EQ(affected, 1);
  c.CommitTrans();
  auto rs = c.Execute("Select empcode, empname From BASE_EMP");
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Collect("EMPCODE").AsText(), "b");
  EXPECT_TRUE(rs->Collect("empname").IsNull());
}

TEST_P(AdoTest, ABadStatementKeepsTheConnection) {
  AdoConnection c;
  Open(c);
  EXPECT_EQ(CodeOf([&] { c.Execute("Select nothing From no_such_table"); }), verify::kHrBadStatement);
  EXPECT_EQ(c.State(), verify::adStateOpen);
  auto rs = c.Execute("Select count(*) AS n From T_Depment");
  EXPECT_EQ(rs->Collect("n").AsInt32(), 2);
}

TEST_P(AdoTest, OnlyTheCreatingThreadMayUseTheConnection) {
  AdoConnection c;
  Open(c);
  uint32_t code = 0;
  std::thread([&] { code = CodeOf([&] { c.Execute("Select 1"); }); }).join();
  EXPECT_EQ(code, verify::kHrFail);
  EXPECT_EQ(c.State(), verify::adStateOpen);
}

INSTANTIATE_TEST_SUITE_P(Db, AdoTest, ::testing::Values(Backend::Sqlite, Backend::Postgres, Backend::PgOdbc),
                         BackendParamName);

// On a real server, through its own driver and through ODBC.
class AdoServerTest : public BackendTest {};

TEST_P(AdoServerTest, AServerThatStopsAnsweringMidSessionDoesNotHangTheCaller) {
  AdoConnection c;
  c.CommandTimeout = 1;
  c.Open(ConnectionString(), "", "");
  const int pid = c.Execute("Select pg_backend_pid() AS pid")->Collect("pid").AsInt32();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  const uint32_t code = CodeOf([&] { c.Execute("Select 1"); });
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(pid, SIGCONT);
  EXPECT_EQ(code, verify::kHrQueryTimeout);
  EXPECT_EQ(c.State(), verify::adStateClosed);
  EXPECT_LT(took, std::chrono::seconds(15));
  // The same object opens again and works.
  ASSERT_NO_THROW(c.Open(ConnectionString(), "", ""));
  EXPECT_EQ(c.Execute("Select 2 AS n")->Collect("n").AsInt32(), 2);
}

INSTANTIATE_TEST_SUITE_P(Db, AdoServerTest, ::testing::Values(Backend::Postgres, Backend::PgOdbc), BackendParamName);

class AdoSqliteTest : public DbFixture {};

TEST_F(AdoSqliteTest, OpenRefusesAMissingFileAndUnknownProviders) {
  AdoConnection c;
  EXPECT_EQ(CodeOf([&] { c.Open("Provider=SQLite;Data Source=" + (dir_->path() / "absent.db").string(), "", ""); }),
            verify::kHrFail);
  EXPECT_EQ(c.State(), verify::adStateClosed);
  EXPECT_FALSE(std::filesystem::exists(dir_->path() / "absent.db"));
  EXPECT_EQ(CodeOf([&] { c.Open("Provider=NoSuch.1;Data Source=x", "", ""); }), verify::kHrBadProvider);
  EXPECT_NE(CodeOf([&] { c.Open("Provider='SQLite", "", ""); }), 0u);
  EXPECT_NO_THROW(c.Open(ConnectionString(), "", ""));
}

TEST_F(AdoSqliteTest, ALockedDatabaseIsAQueryTimeOut) {
  AdoConnection c;
  c.CommandTimeout = 1;
  c.Open(ConnectionString(), "", "");
  QSqlQuery lock(db_);
  ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { c.Execute("Select count(*) From T_Customers"); }), verify::kHrQueryTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_TRUE(lock.exec("COMMIT"));
}

class AdoPgTest : public DbFixture {
 protected:
  void SetUp() override { Prepare(Backend::Postgres); }
};

TEST_F(AdoPgTest, ATerminatedSessionIsALostConnection) {
  AdoConnection c;
  c.Open(ConnectionString(), "", "");
  ASSERT_TRUE(SharedPg()->Psql("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'varnok' "
                               "and pid <> pg_backend_pid() and application_name = ''"));
  // The fixture's own session may go too; only the layer's answer matters.
  EXPECT_EQ(CodeOf([&] { c.Execute("Select 1"); }), verify::kHrFail);
  EXPECT_EQ(c.State(), verify::adStateClosed);
}

TEST_F(AdoPgTest, AStatementRunningTooLongIsAQueryTimeOut) {
  AdoConnection c;
  c.CommandTimeout = 1;
  c.Open(ConnectionString(), "", "");
  EXPECT_EQ(CodeOf([&] { c.Execute("Select pg_sleep(5)"); }), verify::kHrQueryTimeout);
}

TEST_F(AdoPgTest, ErrorDescriptionsNeverHoldThePassword) {
  AdoConnection c;
  const std::string wrong = "Wr0ng;Pa55=word";
  try {
    c.Open("Provider=PostgreSQL;User ID=varnok;pwd=" + verify::QuoteConnectionValue(wrong) +
               ";Initial Catalog=identity;Data Source=" + SharedPg()->HostPort(),
           "", "");
    FAIL() << "opened with a wrong password";
  } catch (const verify::ComError& e) {
    // The server refused the log-in itself: told by its SQLSTATE.
    EXPECT_EQ(e.hr, verify::kHrAuthFailed);
    EXPECT_NE(e.description.find("(28P01)"), std::string::npos) << e.description;
    EXPECT_TRUE(e.hasDescription);
    EXPECT_NE(e.description.find("password"), std::string::npos) << e.description;
    EXPECT_EQ(e.description.find("Wr0ng"), std::string::npos) << e.description;
  }
}

// Why a log-in failed comes from the driver's own codes: the server's first
// record, not the driver's summary after it; only a refusal by the server
// is told apart.
TEST_F(AdoPgTest, AFailedLogInSaysWhyByTheDriversFirstCode) {
  SetSysMode("Provider.PgOdbc", "QODBC");
  SetSysMode("OdbcDriver.PgOdbc", "PostgreSQL Unicode");
  const std::string wrong = "Wr0ng-Pa55";
  const std::string pg = SharedPg()->HostPort();
  const std::string pgOdbc = SharedPg()->host() + "," + std::to_string(SharedPg()->port());
  const std::string nothing = std::to_string(FreeLocalPort());
  struct Case {
    const char* name;
    std::string provider, source, password;
    uint32_t hr;
    const char* code;
  } cases[] = {
      {"PostgreSQL, a wrong password", "PostgreSQL", pg, wrong, verify::kHrAuthFailed, "(28P01)"},
      {"PostgreSQL, nothing listening", "PostgreSQL", "127.0.0.1:" + nothing, kPgPassword, verify::kHrFail, nullptr},
      // The PostgreSQL ODBC driver gives one code for every failed log-in.
      {"PostgreSQL ODBC, a wrong password", "PgOdbc", pgOdbc, wrong, verify::kHrFail, "(08001/101)"},
      {"FreeTDS, nothing listening", "SQLOLEDB.1", "127.0.0.1," + nothing, wrong, verify::kHrFail, "(08S01/20009)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdoConnection conn;
    conn.ConnectionTimeout = 5;
    try {
      conn.Open("Provider=" + c.provider + ";User ID=varnok;pwd=" + verify::QuoteConnectionValue(c.password) +
                    ";Initial Catalog=identity;Data Source=" + verify::QuoteConnectionValue(c.source),
                "", "");
      ADD_FAILURE() << "opened";
    } catch (const verify::ComError& e) {
      EXPECT_EQ(e.hr, c.hr) << e.description;
      if (c.code) {
        EXPECT_NE(e.description.find(c.code), std::string::npos) << e.description;
      }
      EXPECT_EQ(e.description.find("Wr0ng"), std::string::npos) << e.description;
    }
    EXPECT_EQ(conn.State(), verify::adStateClosed);
  }
}

}  // namespace
}  // namespace varnok::test

// The staff check against the real databases: what it accepts, that the
// typed values are bound, that every failure is caught, logged once without
// a secret, and that no connection outlives the check.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <chrono>
#include <functional>
#include <string>

#include "login/check_operator.h"
#include "staff_fixture.h"

namespace varnok::test {
namespace {

using login::CheckOperator;
using login::StaffCheck;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_P(StaffDbTest, AcceptsOnlyAMatchingOperatorWithACardNumberAboveZero) {
  AddStaff("neg", "1", -5);
  AddStaff("nocard", "1", QVariant());
  // Quotes and SQL in a stored row: found only by exactly these values.
  AddStaff("o'b\"r;--", "p' OR '1'='1", 3005);
  const int rows = StaffRows();
  struct Case {
    const char* code;
    const char* password;
    bool accepted;
    int32_t cardNo;
  } cases[] = {
      {"admin", "123456", true, 3001},
      {"op01", "111111", true, 3002},
      {"o'b\"r;--", "p' OR '1'='1", true, 3005},
      {"admin", "12345", false, -1},
      {"admin", "111111", false, -1},  // another operator's password
      {"ADMIN", "123456", false, -1},
      {"nobody", "123456", false, -1},
      {"op02", "222222", false, -1},   // EMPCARDNO 0
      {"neg", "1", false, -1},         // negative
      {"nocard", "1", false, -1},      // NULL
      {"admin' --", "x", false, -1},
      {"x' OR '1'='1", "x' OR '1'='1", false, -1},
      {"admin", "' OR ''='", false, -1},
      {"a'; DROP TABLE BASE_EMP; --", "x", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.password);
    const StaffCheck r = CheckOperator(c.code, c.password);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_FALSE(r.dbError);
    EXPECT_EQ(r.cardNo, c.cardNo);
    EXPECT_TRUE(LeftoverConnections().empty());
  }
  EXPECT_EQ(StaffRows(), rows);  // the table is intact
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ServerSessions(), 0);
}

TEST_P(StaffDbTest, ACardNumberColumnThatIsNotNumericNeverAccepts) {
  CreateStaffTable("VARCHAR(12)");
  const StaffCheck r = CheckOperator("admin", "123456");
  EXPECT_FALSE(r.accepted);
  EXPECT_FALSE(r.dbError);
  EXPECT_TRUE(LeftoverConnections().empty());
}

TEST_P(StaffDbTest, TheSettingsAreReadAtEachCheck) {
  WriteLoginSettings(Server() + "-elsewhere", kind_ == StaffDb::Sqlite ? "demo" : kStaffUser,
                     kind_ == StaffDb::Sqlite ? "demo" : kStaffPassword);
  EXPECT_TRUE(CheckOperator("admin", "123456").dbError);
  WriteLoginSettings(Server(), kind_ == StaffDb::Sqlite ? "demo" : kStaffUser,
                     kind_ == StaffDb::Sqlite ? "demo" : kStaffPassword);
  EXPECT_TRUE(CheckOperator("admin", "123456").accepted);
}

INSTANTIATE_TEST_SUITE_P(Db, StaffDbTest, ::testing::Values(StaffDb::Sqlite, StaffDb::Postgres), StaffDbName);

// Every failure is reported the same way: one log line with the label and
// the provider's words, never a password, nothing left open.
void ExpectOneFailureLine(const std::string& log, const std::vector<std::string>& secrets) {
  EXPECT_EQ(Count(log, "|100|登录失败..."), 1u) << log;
  EXPECT_EQ(Count(log, "\r\n"), 1u) << log;
  for (const std::string& s : secrets) EXPECT_EQ(log.find(s), std::string::npos) << s << " in " << log;
}

class StaffSqliteTest : public StaffFixture {};

TEST_F(StaffSqliteTest, DataAccessErrorsAreCaughtAndLogged) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"no database file", [this] { WriteLoginSettings(sqliteFile_ + ".gone", "demo", "demo"); }},
      {"no staff table", [this] { Exec("DROP TABLE BASE_EMP"); }},
      {"no such column", [this] { Exec("DROP TABLE BASE_EMP"); Exec("CREATE TABLE BASE_EMP (empcode TEXT)"); }},
      {"unknown provider", [this] { SetSysMode("Provider.MSDAORA.1", "QNOSUCH"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.fault();
    const StaffCheck r = CheckOperator("admin", "T0pSecret");
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(r.dbError);
    EXPECT_EQ(r.cardNo, -1);
    ExpectOneFailureLine(LogText(), {"T0pSecret"});
    EXPECT_TRUE(LeftoverConnections().empty());
  }
}

class StaffPgTest : public StaffFixture {
 protected:
  void SetUp() override { Prepare(StaffDb::Postgres); }
};

TEST_F(StaffPgTest, AWrongDatabasePasswordFailsWithoutShowingIt) {
  WriteLoginSettings(pg_->HostPort(), kStaffUser, "Wr0ngSecret");
  const StaffCheck r = CheckOperator("admin", "123456");
  EXPECT_TRUE(r.dbError);
  EXPECT_FALSE(r.accepted);
  ExpectOneFailureLine(LogText(), {"Wr0ngSecret", kStaffPassword});
  EXPECT_TRUE(LeftoverConnections().empty());
}

// The PostgreSQL driver runs a bound statement as EXECUTE with the values
// written into it, and its error repeats that text: a NUL cut it short
// inside the password, a type error quotes the value. Neither the typed
// values nor the statement reach the run log.
TEST_F(StaffPgTest, NoTypedValueReachesTheLogWhateverTheDriverSays) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string code, password;
    bool integerColumns;  // the staff table's code and password columns as integers
    const char* sqlState;  // expected in the line, when the server answered
  } cases[] = {
      {"NUL in the password", "admin", "Qv8Head\0Zq9Secret"s, false, nullptr},
      {"NUL in the staff code", "adm\0Xy7Code"s, "Pw9Secret", false, nullptr},
      {"a value the column type refuses", "Xy7Code", "Pw9Secret", true, "(22P02)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.integerColumns) {
      Exec("DROP TABLE BASE_EMP");
      Exec("CREATE TABLE BASE_EMP (empcode INTEGER, emppwd INTEGER, EMPCARDNO INTEGER)");
    }
    const StaffCheck r = CheckOperator(c.code, c.password);
    EXPECT_TRUE(r.dbError);
    EXPECT_FALSE(r.accepted);
    const std::string log = LogText();
    std::vector<std::string> secrets = {"EXECUTE", "qpsqlpstmt", "Qv8Head", "Zq9Secret", "Pw9Secret", "Xy7Code",
                                        "adm", kStaffPassword};
    ExpectOneFailureLine(log, secrets);
    if (c.sqlState) {
      EXPECT_NE(log.find(c.sqlState), std::string::npos) << log;
    }
    EXPECT_TRUE(LeftoverConnections().empty());
    // A value with a NUL never goes to the server.
    if (!c.sqlState) {
      EXPECT_EQ(ReadFile(pg_->LogFile()).find("EXECUTE"), std::string::npos);
    }
  }
}

TEST_F(StaffPgTest, AStoppedServerFailsWithOneLogLine) {
  ASSERT_TRUE(CheckOperator("admin", "123456").accepted);
  db_.close();
  ASSERT_TRUE(pg_->Stop());
  const StaffCheck r = CheckOperator("admin", "T0pSecret");
  EXPECT_TRUE(r.dbError);
  EXPECT_FALSE(r.accepted);
  ExpectOneFailureLine(LogText(), {"T0pSecret", kStaffPassword});
  EXPECT_TRUE(LeftoverConnections().empty());
}

TEST_F(StaffPgTest, ASilentServerCostsNoMoreThanTheTimeOut) {
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  WriteLoginSettings("127.0.0.1:" + std::to_string(silent.port()), kStaffUser, kStaffPassword);
  SetSysMode("LoginConnectTimeout", "2");
  const auto start = std::chrono::steady_clock::now();
  const StaffCheck r = CheckOperator("admin", "123456");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.dbError);
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));
  ExpectOneFailureLine(LogText(), {kStaffPassword});
  EXPECT_TRUE(LeftoverConnections().empty());
}

TEST_F(StaffPgTest, AQueryTheServerDoesNotAnswerInTimeEndsAtTheQueryTimeOut) {
  // A lock held by another session keeps the staff row from being read.
  SetSysMode("LoginQueryTimeout", "1");
  QSqlQuery lock(db_);
  ASSERT_TRUE(db_.transaction());
  ASSERT_TRUE(lock.exec("LOCK TABLE BASE_EMP IN ACCESS EXCLUSIVE MODE"));
  const auto start = std::chrono::steady_clock::now();
  const StaffCheck r = CheckOperator("admin", "123456");
  const auto took = std::chrono::steady_clock::now() - start;
  db_.rollback();
  EXPECT_TRUE(r.dbError);
  EXPECT_LT(took, std::chrono::seconds(8));
  ExpectOneFailureLine(LogText(), {kStaffPassword});
  EXPECT_TRUE(LeftoverConnections().empty());
  EXPECT_EQ(ServerSessions(), 0);
}

}  // namespace
}  // namespace varnok::test

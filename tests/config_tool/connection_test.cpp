// varnok-config test against the real things it tests: a PostgreSQL server
// (the identity database and, through its provider keys, the staff table),
// the reference web service over loopback HTTP, a port where nothing
// listens and a server that accepts and never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "seed.h"
#include "support/pg_server.h"
#include "support/run_program.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "webservice/ref_service.h"

namespace varnok::test {
namespace {

constexpr const char* kPassword = "pw-Identity;'9";

// A loopback port nobody listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class ConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pg_ = std::make_unique<PgServer>();
    ASSERT_TRUE(pg_->Start()) << pg_->error();
    ASSERT_TRUE(pg_->CreateUserAndDatabase("counter", kPassword, "identity")) << pg_->error();
    // The staff table is checked in a database named as its user, as a
    // data source without a catalog gives it.
    ASSERT_TRUE(pg_->CreateUserAndDatabase("cardstaff", kPassword, "cardstaff")) << pg_->error();
    for (const char* db : {"identity", "cardstaff"}) {
      QSqlDatabase c = QSqlDatabase::addDatabase("QPSQL", "seed");
      c.setHostName("127.0.0.1");
      c.setPort(pg_->port());
      c.setDatabaseName(db);
      c.setUserName(db == std::string("identity") ? "counter" : "cardstaff");
      c.setPassword(kPassword);
      ASSERT_TRUE(c.open()) << c.lastError().text().toStdString();
      QString error;
      ASSERT_TRUE(seed::CreateSchema(c, &error) && seed::SeedDemo(c, QDate::currentDate(), &error))
          << error.toStdString();
      c.close();
      c = QSqlDatabase();
      QSqlDatabase::removeDatabase("seed");
    }
  }
  static void TearDownTestSuite() { pg_.reset(); }

  ProgramRun Tool(const std::vector<std::string>& args) {
    ProgramOptions o;
    o.env["VARNOK_SYSTEM_DIR"] = (tmp_ / "system").string();
    o.timeoutMs = 30000;
    return RunProgram(CONFIG_TOOL, args, o);
  }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    const ProgramRun r = Tool({"set", section, key, value});
    ASSERT_EQ(r.exit, 0) << section << "/" << key << ": " << r.err;
  }
  void SetIdentity(const std::string& server, const std::string& password) {
    Set("SysMode", "DBProvider", "PostgreSQL");
    Set("AUTOINPUT", "DBServerName", server);
    Set("AUTOINPUT", "Database", "identity");
    Set("AUTOINPUT", "DBUSER", "counter");
    Set("AUTOINPUT", "DBPWD", password);
    Set("AUTOINPUT", "DBConfirm", "6");
  }
  void SetStaff(const std::string& server, const std::string& password) {
    Set("SysMode", "Provider.MSDAORA.1", "QPSQL");
    Set("AUTOINPUT", "SERVER", server);
    Set("AUTOINPUT", "USER", "cardstaff");
    Set("AUTOINPUT", "CODE", password);
    Set("AUTOINPUT", "LOGIN", "true");
  }

  static std::unique_ptr<PgServer> pg_;
  TempDir tmp_;
};
std::unique_ptr<PgServer> ConnectionTest::pg_;

std::string Local(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST_F(ConnectionTest, SaysWhatItReachedAndTheDriversWordsWhenItDidNot) {
  SilentServer silent;
  struct Case {
    const char* what;
    std::string server, password;
    int exit;
    std::vector<std::string> says;
    std::vector<std::string> extra = {};
  };
  const Case cases[] = {
      {"reached", Local(pg_->port()), kPassword, 0, {"reached (QPSQL)", "base_customers answers, ", " rows", " ms"}},
      {"a wrong password", Local(pg_->port()), "wrong", 1, {"not reached", "password authentication failed"}},
      {"nothing listening", Local(ClosedPort()), kPassword, 1, {"not reached", "Connection refused"}},
      {"a server that never answers", Local(silent.port()), kPassword, 1, {"not reached", "time-out 1 s"},
       {"--timeout", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetIdentity(c.server, c.password);
    std::vector<std::string> args = {"test", "identity"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun r = Tool(args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "every wait has its time-out";
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << s << " in: " << r.out;
    EXPECT_NE(r.out.find("'" + c.server + "'"), std::string::npos) << "names what it tried: " << r.out;
    EXPECT_EQ(r.out.find(c.password), std::string::npos) << "never the password: " << r.out;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << "never the password: " << r.out;
  }
}

TEST_F(ConnectionTest, TestsTheStaffTableThroughItsProviderKeys) {
  SetStaff(Local(pg_->port()), kPassword);
  ProgramRun r = Tool({"test", "staff"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("staff database MSDAORA.1 (QPSQL)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BASE_EMP answers"), std::string::npos) << r.out;

  // Without the provider keys the staff check goes to Oracle's ODBC driver.
  Set("SysMode", "Provider.MSDAORA.1", "");
  r = Tool({"test", "staff"});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("(QODBC Oracle)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not reached"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
}

TEST_F(ConnectionTest, TestsTheWebServiceThroughTheClientLibrary) {
  RefService service;
  std::string why;
  ASSERT_TRUE(service.Start("none", 0, &why)) << why;
  struct Case {
    const char* what;
    std::string url;
    int exit;
    std::string says;
  };
  const Case cases[] = {
      {"the reference service", service.Url(), 0, "custstatus answered -8 for card 0"},
      {"nothing listening", "http://" + Local(ClosedPort()), 1, "the service cannot be reached (-1001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("AUTOINPUT", "WebServiceUrl", c.url);
    const ProgramRun r = Tool({"test", "web"});
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ms"), std::string::npos) << r.out;
  }
}

TEST_F(ConnectionTest, WithoutANameTestsWhatTheSettingsUse) {
  ProgramRun r = Tool({"test"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("nothing to test"), std::string::npos) << r.out;

  SetIdentity(Local(pg_->port()), kPassword);
  SetStaff(Local(ClosedPort()), kPassword);
  r = Tool({"test"});
  EXPECT_EQ(r.exit, 1) << "the staff database is not reached: " << r.out;
  EXPECT_NE(r.out.find("identity database PostgreSQL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("staff database"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("web service"), std::string::npos) << "DBConfirm 6 does not use it: " << r.out;

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"test", "oracle"}, {"test", "--timeout", "0"}, {"test", "--timeout"}}) {
    const ProgramRun u = Tool(bad);
    EXPECT_EQ(u.exit, 2) << bad.back();
  }
}

}  // namespace
}  // namespace varnok::test

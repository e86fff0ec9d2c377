#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "varnok_version.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

class SeedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(cwd_);
    setenv("VARNOK_SYSTEM_DIR", Sys().c_str(), 1);
  }
  void TearDown() override { unsetenv("VARNOK_SYSTEM_DIR"); }

  std::string Sys() const { return (tmp_ / "system").string(); }
  std::string Db() const { return (tmp_ / "identity.sqlite").string(); }
  ProgramRun Seed(const std::vector<std::string>& args, const std::string& system = {}) {
    ProgramOptions o;
    o.env["VARNOK_SYSTEM_DIR"] = system.empty() ? Sys() : system;
    o.cwd = cwd_.string();
    return RunProgram(SEED_TOOL, args, o);
  }
  // One value of a query on the database file, as text; "<error>" on failure.
  std::string Scalar(const std::string& sql) {
    std::string result = "<error>";
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
      db.setDatabaseName(QString::fromStdString(Db()));
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec(QString::fromStdString(sql)) && q.next()) result = q.value(0).toString().toStdString();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase("check");
    return result;
  }
  bool Exec(const std::string& sql) {
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
      db.setDatabaseName(QString::fromStdString(Db()));
      ok = db.open() && QSqlQuery(db).exec(QString::fromStdString(sql));
      db.close();
    }
    QSqlDatabase::removeDatabase("check");
    return ok;
  }
  static std::string Plain(const std::string& section, const std::string& key) {
    std::string plain;
    config::UnscrambleText(config::IniRead(section, key), plain);
    return plain;
  }
  bool CwdIsEmpty() const { return fs::is_empty(cwd_); }

  TempDir tmp_;
  fs::path cwd_ = tmp_ / "cwd";
};

TEST_F(SeedTool, ADatabaseWithCardSystemTablesIsReplacedOnlyWhenAskedTo) {
  ASSERT_EQ(Seed({"--sqlite", Db()}).exit, 0);
  ASSERT_TRUE(Exec("INSERT INTO BASE_EMP (empcode, emppwd, EMPCARDNO, empname) VALUES ('kept', 'x', 9, 'k')"));

  const ProgramRun refused = Seed({"--sqlite", Db(), "--size", "5"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("BASE_EMP"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_EMP WHERE empcode = 'kept'"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T_Customers"), "4") << "the refused run added customers";

  const ProgramRun replaced = Seed({"--sqlite", Db(), "--replace", "--size", "5"});
  EXPECT_EQ(replaced.exit, 0) << replaced.err;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_EMP WHERE empcode = 'kept'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T_Customers"), "9");
  EXPECT_TRUE(CwdIsEmpty());
}

TEST_F(SeedTool, OneCardSystemTableIsEnoughToRefuseAndOtherTablesAreNoneOfItsBusiness) {
  // A real card system's database, whatever case its names are in.
  ASSERT_TRUE(Exec("CREATE TABLE t_customers (customerid INTEGER)"));
  ASSERT_TRUE(Exec("INSERT INTO t_customers VALUES (77)"));
  EXPECT_EQ(Seed({"--sqlite", Db()}).exit, 1);
  EXPECT_EQ(Scalar("SELECT customerid FROM t_customers"), "77");

  ASSERT_TRUE(Exec("DROP TABLE t_customers"));
  ASSERT_TRUE(Exec("CREATE TABLE site_notes (note TEXT)"));
  ASSERT_TRUE(Exec("INSERT INTO site_notes VALUES ('mine')"));
  EXPECT_EQ(Seed({"--sqlite", Db()}).exit, 0);
  EXPECT_EQ(Scalar("SELECT note FROM site_notes"), "mine");
}

TEST_F(SeedTool, WritingTheSettingsNeverOpensTheDatabase) {
  ASSERT_EQ(Seed({"--sqlite", Db()}).exit, 0);
  ASSERT_TRUE(Exec("INSERT INTO BASE_EMP (empcode) VALUES ('kept')"));
  const std::string before = ReadFile(Db());

  const ProgramRun r = Seed({"--sqlite", Db(), "--write-settings"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ReadFile(Db()), before);
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBServerName"), Db());
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBConfirm"), "6");
  EXPECT_EQ(config::IniRead("SysMode", "DBProvider"), "SQLite");
  EXPECT_EQ(Plain("AUTOINPUT", "DBUSER"), "demo");

  // A file that does not exist stays so (the settings pointed elsewhere).
  const std::string absent = (tmp_ / "absent.sqlite").string();
  EXPECT_EQ(Seed({"--sqlite", absent, "--write-settings", "--replace-settings"}).exit, 0);
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBServerName"), absent);
}

// Connection keys set before for another database are not lost silently:
// without --replace-settings nothing is written and the keys are named (a
// credential without its value); with it they are replaced and named.
TEST_F(SeedTool, WritingTheSettingsKeepsOtherConnectionKeysUnlessToldToReplaceThem) {
  const std::pair<const char*, const char*> before[] = {
      {"DBServerName", "127.0.0.1:5432"}, {"Database", "identity"}, {"DBConfirm", "2"}};
  for (const auto& [key, value] : before) ASSERT_TRUE(config::IniWriteChecked("AUTOINPUT", key, value));
  std::string scrambled;
  config::ScrambleText("counter-pw", scrambled);
  ASSERT_TRUE(config::IniWriteChecked("AUTOINPUT", "DBPWD", scrambled));
  ASSERT_TRUE(config::IniWriteChecked("SysMode", "DBProvider", "PostgreSQL"));
  const std::string file = ReadFile(Sys() + "/ZaviVU.Ini");

  ProgramRun r = Seed({"--sqlite", Db(), "--write-settings"});
  EXPECT_EQ(r.exit, 1);
  for (const char* named : {"DBServerName (was '127.0.0.1:5432')", "Database (was 'identity')", "DBPWD (not shown)",
                            "DBProvider (was 'PostgreSQL')", "--replace-settings"})
    EXPECT_NE(r.err.find(named), std::string::npos) << named << " in " << r.err;
  EXPECT_EQ(r.err.find("counter-pw"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("DBConfirm"), std::string::npos) << "the verification is no connection: " << r.err;
  EXPECT_EQ(ReadFile(Sys() + "/ZaviVU.Ini"), file) << "nothing was written";

  r = Seed({"--sqlite", Db(), "--write-settings", "--replace-settings"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("replaced DBServerName (was '127.0.0.1:5432')"), std::string::npos) << r.out;
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBServerName"), Db());
  EXPECT_EQ(Plain("AUTOINPUT", "DBPWD"), "demo");
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBConfirm"), "6");

  // The same settings again: nothing to replace.
  r = Seed({"--sqlite", Db(), "--write-settings"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out.find("replaced"), std::string::npos) << r.out;
  EXPECT_EQ(Seed({"--sqlite", Db(), "--replace-settings"}).exit, 2);
}

TEST_F(SeedTool, WritingPostgresSettingsNeedsNoServer) {
  // Nothing listens on port 1: a connection attempt would fail the run.
  ProgramOptions o;
  o.env["VARNOK_SYSTEM_DIR"] = Sys();
  o.env["PGPASSWORD"] = "s3cret";
  const ProgramRun r = RunProgram(
      SEED_TOOL, {"--pg", "127.0.0.1:1", "--database", "cards", "--user", "counter", "--write-settings"}, o);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(config::IniRead("AUTOINPUT", "DBServerName"), "127.0.0.1:1");
  EXPECT_EQ(config::IniRead("AUTOINPUT", "Database"), "cards");
  EXPECT_EQ(Plain("AUTOINPUT", "DBUSER"), "counter");
  EXPECT_EQ(Plain("AUTOINPUT", "DBPWD"), "s3cret");
  EXPECT_EQ(config::IniRead("SysMode", "DBProvider"), "PostgreSQL");
}

TEST_F(SeedTool, ASettingThatCannotBeWrittenIsAFailure) {
  struct Case {
    const char* what;
    std::string db, system, says;
  };
  TempDir other;
  WriteFile(other / "file", "not a folder");
  const Case cases[] = {
      {"a path the code page cannot hold", (tmp_ / "caf\xF0\x9F\x98\x80.sqlite").string(), Sys(), "code page"},
      {"a settings folder that cannot be made", Db(), (other / "file" / "sub").string(), "file/sub/ZaviVU.Ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun r = Seed({"--sqlite", c.db, "--write-settings"}, c.system);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(Sys() + "/ZaviVU.Ini"));
}

TEST_F(SeedTool, BadUsageIsExitTwoAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--sqlite", Db(), "--size", "-1"},
      {"--sqlite", Db(), "--size", "2000001"},
      {"--sqlite", Db(), "--size", "1e9"},
      {"--sqlite", Db(), "--today", "yesterday"},
      {"--sqlite", Db(), "--bogus"},
      {"--sqlite", Db(), "stray"},
      {"--sqlite", Db(), "--write-settings", "--replace"},
      {"--sqlite", Db(), "--pg", "127.0.0.1"},
      {"--pg", "127.0.0.1", "--database", "x"},
      {},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramRun r = Seed(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind("varnok-seed: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(Db()));
  EXPECT_FALSE(fs::exists(Sys()));
  EXPECT_TRUE(CwdIsEmpty());
}

TEST_F(SeedTool, HelpAndVersion) {
  const ProgramRun help = Seed({"--help"});
  EXPECT_EQ(help.exit, 0);
  for (const char* word : {"--sqlite", "--pg", "--replace", "--write-settings", "--size", "PGPASSWORD"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const ProgramRun version = Seed({"--version"});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, std::string("varnok-seed ") + VARNOK_VERSION + "\n");
  EXPECT_FALSE(fs::exists(Sys()));
}

}  // namespace
}  // namespace varnok::test

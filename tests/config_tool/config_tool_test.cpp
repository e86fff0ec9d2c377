#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

class ConfigTool : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VARNOK_SYSTEM_DIR", Sys().c_str(), 1); }
  void TearDown() override { unsetenv("VARNOK_SYSTEM_DIR"); }
  std::string Sys() const { return (tmp_ / "system").string(); }
  ProgramRun Tool(const std::vector<std::string>& args, const std::string& input = {},
                  const std::string& system = {}) {
    if (input.empty()) {
      ProgramOptions o;
      o.env["VARNOK_SYSTEM_DIR"] = system.empty() ? Sys() : system;
      return RunProgram(CONFIG_TOOL, args, o);
    }
    // Standard input through a file, as a shell redirection gives it.
    WriteFile(tmp_ / "input", input);
    std::string line = "VARNOK_SYSTEM_DIR='" + Sys() + "' '" CONFIG_TOOL "'";
    for (const auto& a : args) line += " '" + a + "'";
    return RunProgram("/bin/sh", {"-c", line + " < '" + (tmp_ / "input").string() + "'"});
  }
  // The stored text, as it stands in the file.
  static std::string Stored(const std::string& section, const std::string& key) {
    return config::IniRead(section, key);
  }
  TempDir tmp_;
};

TEST_F(ConfigTool, CredentialsAreStoredScrambledAndReadBackPlain) {
  struct Case {
    std::string section, key, value;
    bool scrambled;
  };
  const Case cases[] = {
      {"AUTOINPUT", "DBPWD", "s3cr=t 密码;x", true},   {"AUTOINPUT", "DBUSER", "sa", true},
      {"AUTOINPUT", "SERVER", "orcl", true},          {"AUTOINPUT", "USER", "scott", true},
      {"AUTOINPUT", "CODE", "tiger", true},           {"AUTOINPUT", "RegCode", "A1B2C3D4E5F6", true},
      {"autoinput", "dbpwd", "lower-case names", true}, {"AUTOINPUT", "DBServerName", "127.0.0.1,1433", false},
      {"SysMode", "DBProvider", "PostgreSQL", false},  {"SysMode", "KeyHookLibrary", "-", false},
      {"SysMode", "DBPWD", "not a credential here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "/" + c.key);
    // SysMode has no DBPWD: written on purpose, to show it stays plain there.
    std::vector<std::string> args = {"set", c.section, c.key, c.value};
    if (c.section == "SysMode" && c.key == "DBPWD") args.push_back("--force");
    const ProgramRun set = Tool(args);
    ASSERT_EQ(set.exit, 0) << set.err;
    const std::string stored = Stored(c.section, c.key);
    if (c.scrambled) {
      std::string plain;
      ASSERT_EQ(config::UnscrambleText(stored, plain), 0);
      EXPECT_EQ(plain, c.value);  // as the program reads it
      EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    } else {
      EXPECT_EQ(stored, c.value);
    }
    const ProgramRun get = Tool({"get", c.section, c.key});
    EXPECT_EQ(get.exit, 0);
    EXPECT_EQ(get.out, c.value + "\n");
  }
  // The file is in the code page.
  const std::string bytes = ReadFile(Sys() + "/ZaviVU.Ini");
  EXPECT_EQ(bytes.find("\xE5\xAF\x86"), std::string::npos);  // no UTF-8 anywhere: the Chinese went scrambled
}

TEST_F(ConfigTool, AValueFromStandardInputStaysOutOfTheCommandLine) {
  const ProgramRun r = Tool({"set", "AUTOINPUT", "DBPWD", "--stdin"}, "pa ss\r\nsecond line\n");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Tool({"get", "AUTOINPUT", "DBPWD"}).out, "pa ss\n");
  EXPECT_EQ(r.out.find("pa ss"), std::string::npos) << "the secret is not echoed";
}

TEST_F(ConfigTool, AValueThatCannotBeWrittenOrReadBackIsAFailureThatKeepsTheOldValue) {
  ASSERT_EQ(Tool({"set", "AUTOINPUT", "DBPWD", "old"}).exit, 0);
  ASSERT_EQ(Tool({"set", "AUTOINPUT", "DBServerName", "old"}).exit, 0);
  TempDir other;
  WriteFile(other / "file", "x");
  struct Case {
    const char* what;
    std::string key, value, system, says;
  };
  const Case cases[] = {
      {"a character GBK lacks", "DBPWD", "caf\xF0\x9F\x98\x80", {}, "code page"},
      {"longer than a read gives back", "DBServerName", std::string(300, 'a'), {}, "read back"},
      {"a line break", "DBServerName", "a\nb", {}, "one line"},
      {"a folder that cannot be made", "DBPWD", "new", (other / "file" / "d").string(), "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // --force: past the key table's length limit, to the write itself.
    const ProgramRun r = Tool({"set", "AUTOINPUT", c.key, c.value, "--force"}, {}, c.system);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Tool({"get", "AUTOINPUT", c.key}).out, "old\n");
  }
  const ProgramRun bracket = Tool({"set", "A]B", "K", "v", "--force"});
  EXPECT_EQ(bracket.exit, 1);
  EXPECT_NE(bracket.err.find("cannot write"), std::string::npos) << bracket.err;
}

// A credential is refused before anything is written when it would not come
// back as given: longer than 1020 GBK bytes.
TEST_F(ConfigTool, ACredentialThatDoesNotFitScrambledIsRefusedAndNothingWritten) {
  std::string atLimit;
  for (int i = 0; i < 510; ++i) atLimit += "密";
  ASSERT_EQ(Tool({"set", "AUTOINPUT", "CODE", "old"}).exit, 0);
  const ProgramRun fits = Tool({"set", "AUTOINPUT", "CODE", atLimit});
  ASSERT_EQ(fits.exit, 0) << fits.err;
  EXPECT_EQ(Tool({"get", "AUTOINPUT", "CODE"}).out, atLimit + "\n");

  const struct {
    const char* what;
    std::string value, says;
  } cases[] = {
      {"one byte past the limit", atLimit + "a", "at most 1020"},
      {"a Chinese character past the limit", "a" + atLimit, "1021 GBK bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(Sys() + "/ZaviVU.Ini");
    const ProgramRun r = Tool({"set", "AUTOINPUT", "CODE", c.value});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("AUTOINPUT/CODE: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Sys() + "/ZaviVU.Ini"), before);
  }
}

// A name Varnok never reads, or a value it would replace by its default or
// read otherwise than written, is refused with the reason and nothing is
// written; --force writes it all the same.
TEST_F(ConfigTool, RefusesWhatVarnokWouldNotReadAsWritten) {
  ASSERT_EQ(Tool({"set", "AUTOINPUT", "TimeSpan", "800"}).exit, 0);
  struct Case {
    std::string section, key, value, says;
  };
  const Case refused[] = {
      {"AUTOINPTU", "AutoStartInput", "1", "no section 'AUTOINPTU' (did you mean AUTOINPUT?)"},
      {"AUTOINPUT", "TimeSapn", "800", "no key 'TimeSapn' in section AUTOINPUT (did you mean TimeSpan?)"},
      {"AUTOINPUT", "TimeSpan", "abc", "'abc' is not a whole number"},
      {"AUTOINPUT", "TimeSpan", "300", "from 500"},
      {"AUTOINPUT", "DBConfirm", "6x", "'6x' is not a whole number"},
      {"AUTOINPUT", "DBConfirm", "8", "8 is out of range"},
      {"AUTOINPUT", "SHOW", "TRUE", "would read as off"},
      {"AUTOINPUT", "LOGIN", "1", "would read as off"},
      {"AUTOINPUT", "AutoAddEnter", "false", "would read as on"},
      {"AUTOINPUT", "MinMain", "true", "would read as off"},
      {"AUTOINPUT", "LEFT", "101", "101 is out of range"},
      {"AUTOINPUT", "IDType", "7", "7 is out of range"},
      {"AUTOINPUT", "Addr0", "65536", "65536 is out of range"},
      {"AUTOINPUT", "PreSign", "前缀前缀前缀前缀前缀前", "22 bytes"},
      {"AUTOINPUT", "WebServiceUrl", "127.0.0.1:8080", "http:// or https://"},
      {"COLOR", "BGLoss", "red", "'red' is not a whole number"},
      {"COLOR", "Normal", "16777216", "out of range"},
      {"SysMode", "SetupCode", "12345", "6 digits"},
      {"SysMode", "Provider.PgOdbc", "QMYSQL", "QODBC, QPSQL or QSQLITE"},
      {"SysMode", "WebServiceCallMs", "0", "0 is out of range"},
      {"HOOK", "Edit5", "12", "no key 'Edit5'"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.section + "/" + c.key + " " + c.value);
    const ProgramRun r = Tool({"set", c.section, c.key, c.value});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Stored(c.section, c.key), c.key == "TimeSpan" ? "800" : "");
  }
  const Case accepted[] = {
      {"autoinput", "timespan", "1000", ""}, {"AUTOINPUT", "SHOW", "true", ""},   {"AUTOINPUT", "AutoAddEnter", "0", ""},
      {"AUTOINPUT", "DBConfirm", "6", ""},   {"AUTOINPUT", "MinMain", "TRUE", ""}, {"AUTOINPUT", "TermID", "-3", ""},
      {"AUTOINPUT", "PreSign", "前缀前缀前缀前缀前缀", ""},
      {"AUTOINPUT", "WebServiceUrl", "https://card.example/ws", ""},
      {"COLOR", "BGLoss", "255", ""},        {"SysMode", "Provider.MSDAORA.1", "QSQLITE", ""},
      {"SysMode", "OdbcDriver.PgOdbc", "PostgreSQL Unicode", ""}, {"HOOK", "ButtonID4", "4294967295", ""},
      {"AUTOINPUT", "TimeSpan", "", ""},  // the empty text clears a key
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.section + "/" + c.key + " " + c.value);
    const ProgramRun r = Tool({"set", c.section, c.key, c.value});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Stored(c.section, c.key), c.value);
  }
  const ProgramRun forced = Tool({"set", "--force", "AUTOINPUT", "TimeSapn", "800"});
  EXPECT_EQ(forced.exit, 0) << forced.err;
  EXPECT_NE(forced.err.find("written all the same"), std::string::npos) << forced.err;
  EXPECT_EQ(Stored("AUTOINPUT", "TimeSapn"), "800");
  // get reads what is there, and names a key Varnok never reads.
  const ProgramRun got = Tool({"get", "AUTOINPUT", "TimeSapn"});
  EXPECT_EQ(got.exit, 0);
  EXPECT_EQ(got.out, "800\n");
  EXPECT_NE(got.err.find("did you mean TimeSpan?"), std::string::npos) << got.err;
  EXPECT_EQ(Tool({"get", "AUTOINPUT", "TimeSpan"}).err, "");
}

TEST_F(ConfigTool, BadUsageIsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"frobnicate"}, {"set", "AUTOINPUT", "DBPWD"}, {"get", "AUTOINPUT"}, {"get", "AUTOINPUT", "K", "x"},
      {"path", "x"}, {"set", "AUTOINPUT", "--bogus", "v"}, {"--bogus"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(nothing)" : args.front());
    const ProgramRun r = Tool(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind("varnok-config: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(Sys()));
  EXPECT_EQ(Tool({"path"}).out, Sys() + "/ZaviVU.Ini\n");
}

}  // namespace
}  // namespace varnok::test

// varnok-ini writes what the program reads back: plain values as they are,
// scrambled ones so that unscrambling gives the text again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

int RunTool(const std::string& args) { return std::system((std::string(VARNOK_INI_TOOL) + " " + args).c_str()); }

TEST(IniToolTest, WritesPlainAndScrambledValuesTheProgramReads) {
  TempDir dir;
  ::setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  ASSERT_EQ(RunTool("set AUTOINPUT LOGIN true"), 0);
  ASSERT_EQ(RunTool("set-scrambled AUTOINPUT SERVER '/srv/员工 库;x=1.db'"), 0);
  EXPECT_EQ(config::IniRead("AUTOINPUT", "LOGIN"), "true");
  const std::string stored = config::IniRead("AUTOINPUT", "SERVER");
  EXPECT_EQ(stored.find("员工"), std::string::npos);
  std::string plain;
  ASSERT_EQ(config::UnscrambleText(stored, plain), 0);
  EXPECT_EQ(plain, "/srv/员工 库;x=1.db");
  // Usage errors and values the code page cannot hold write nothing.
  EXPECT_NE(RunTool("set AUTOINPUT 2>/dev/null"), 0);
  EXPECT_NE(RunTool("set-scrambled AUTOINPUT USER '\xF0\x9F\x98\x80' 2>/dev/null"), 0);
  EXPECT_EQ(config::IniRead("AUTOINPUT", "USER"), "");
}

}  // namespace
}  // namespace varnok::test

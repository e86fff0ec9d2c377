#include "verify/com_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/run_log.h"
#include "platform/clock.h"
#include "support/gbk.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace varnok::verify {
namespace {

namespace fs = std::filesystem;

// The run log works relative to the current directory: the test changes into
// a temporary folder with a Log folder in it, at a fixed time.
class ComErrorLogTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // 4 March 2026, 05:06:07 local time.
  platform::ManualClock clock{platform::FromLocalTime(2026, 3, 4, 5, 6, 7)};

  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("Log");
  }
  void TearDown() override {
    fs::current_path(old_);
  }

 private:
  fs::path old_;
};

TEST_F(ComErrorLogTest, ComErrors) {
  struct Case { const char* label; ComError error; std::string text; } cases[] = {
      {"与身份库进行连接 ...", ComError(kHrFail, "[DBNETLIB]连接失败"), "与身份库进行连接 ... [DBNETLIB]连接失败"},
      {"ValidCustomerInfo", ComError(kHrQueryTimeout, "Query timeout expired"), "ValidCustomerInfo Query timeout expired"},
      {"登录失败...", ComError(), "登录失败..."},  // no description
      {"", ComError(1, "only the description"), "only the description"},
  };
  std::string want;
  for (const auto& c : cases) {
    LogComError(c.label, c.error, log::RunLogOptions(clock));
    want += "2026-03-04 05:06:07|100|" + test::Gbk(c.text) + "\r\n";
  }
  EXPECT_EQ(test::ReadFile(log::kActiveLog), want);
}

}  // namespace
}  // namespace varnok::verify

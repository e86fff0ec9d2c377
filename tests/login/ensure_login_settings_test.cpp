// The start-up step that sends the operator to the settings dialog while a
// login setting is missing.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "login/ensure_login_settings.h"
#include "staff_fixture.h"

namespace varnok::test {
namespace {

using login::EnsureLoginSettings;
using login::EnsureResult;

class EnsureLoginSettingsTest : public StaffFixture {};

const Box kConfigureFirst{"Varnok", "请先配置【登录设置】的内容!", login::LoginBoxIcon::None};

TEST_F(EnsureLoginSettingsTest, RunsTheSettingsDialogUntilItIsSavedWhileASettingIsMissing) {
  struct Case {
    const char* missing;  // nullptr: all three there
    std::vector<bool> dialogAnswers;
    EnsureResult result;
    int dialogRuns;
  } cases[] = {
      {nullptr, {}, EnsureResult::Present, 0},
      {"USER", {true}, EnsureResult::Saved, 1},
      {"SERVER", {false, false, true}, EnsureResult::Saved, 3},
      {"CODE", {true}, EnsureResult::Saved, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing ? c.missing : "none");
    WriteLoginSettings(Server(), "demo", "demo");
    if (c.missing) config::IniWrite(config::kSectionAutoInput, c.missing, "");
    boxes_.clear();
    int runs = 0;
    // What the dialog saves is not looked at again.
    auto dialog = [&] { return c.dialogAnswers.at(static_cast<size_t>(runs++)); };
    EXPECT_EQ(EnsureLoginSettings(nullptr, dialog), c.result);
    EXPECT_EQ(runs, c.dialogRuns);
    EXPECT_EQ(boxes_, c.missing ? std::vector<Box>{kConfigureFirst} : std::vector<Box>{});
  }
}

TEST_F(EnsureLoginSettingsTest, WithoutASettingsDialogItSaysSoAndGivesUp) {
  WriteLoginSettings(Server(), "", "demo");
  EXPECT_EQ(EnsureLoginSettings(nullptr, {}), EnsureResult::NoSettingsDialog);
  EXPECT_EQ(boxes_, std::vector<Box>{kConfigureFirst});
  EXPECT_NE(LogText().find("登录设置不全"), std::string::npos) << LogText();
  // All three there: nothing is needed, dialog or not.
  WriteLoginSettings(Server(), "demo", "demo");
  boxes_.clear();
  EXPECT_EQ(EnsureLoginSettings(nullptr, {}), EnsureResult::Present);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace varnok::test

// The start-up step that sends the operator to the settings dialog while a
// login setting is missing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "config/settings.h"
#include "login/ensure_login_settings.h"
#include "staff_fixture.h"

namespace varnok::test {
namespace {

using login::EnsureLoginSettings;
using login::EnsureResult;

class EnsureLoginSettingsTest : public StaffFixture {
 protected:
  // The result, once the boxes (closed at once) and the dialogs have answered.
  std::optional<EnsureResult> Ensure(const login::SettingsDialogRunner& dialog) {
    std::optional<EnsureResult> result;
    EnsureLoginSettings(boxes_, nullptr, dialog, [&](EnsureResult r) { result = r; });
    return result;
  }
};

const Box kConfigureFirst{"Varnok", "请先配置【登录设置】的内容!", platform::BoxIcon::None};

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
    boxes_.Clear();
    int runs = 0;
    // What the dialog saves is not looked at again.
    auto dialog = [&](std::function<void(bool)> done) { done(c.dialogAnswers.at(static_cast<size_t>(runs++))); };
    EXPECT_EQ(Ensure(dialog), c.result);
    EXPECT_EQ(runs, c.dialogRuns);
    EXPECT_EQ(boxes_.Shown(), c.missing ? std::vector<Box>{kConfigureFirst} : std::vector<Box>{});
  }
}

TEST_F(EnsureLoginSettingsTest, TheSettingsDialogOpensOnlyOnceTheBoxIsClosed) {
  WriteLoginSettings(Server(), "demo", "");
  boxes_.HoldOpen(true);
  int runs = 0;
  std::optional<EnsureResult> result;
  EnsureLoginSettings(boxes_, nullptr, [&](std::function<void(bool)> done) { ++runs; done(true); },
                      [&](EnsureResult r) { result = r; });
  EXPECT_EQ(boxes_.Up(), 1u);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(result);
  ASSERT_TRUE(boxes_.CloseOldest());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result, EnsureResult::Saved);
}

TEST_F(EnsureLoginSettingsTest, WithoutASettingsDialogItSaysSoAndGivesUp) {
  WriteLoginSettings(Server(), "", "demo");
  EXPECT_EQ(Ensure({}), EnsureResult::NoSettingsDialog);
  EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kConfigureFirst});
  EXPECT_NE(LogText().find("登录设置不全"), std::string::npos) << LogText();
  // All three there: nothing is needed, dialog or not.
  WriteLoginSettings(Server(), "demo", "demo");
  boxes_.Clear();
  EXPECT_EQ(Ensure({}), EnsureResult::Present);
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
}  // namespace varnok::test

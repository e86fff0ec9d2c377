// The real program's settings dialog from the menu, beside the GTK charging
// program: a drag from "扣费按钮2" onto its "收费" and one from "金额输入2"
// onto its amount field, saved, after which a click on "收费" opens the
// deduction dialog; and a saved change that reaches the restarted worker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "support/a11y_bus.h"

namespace varnok::e2e {
namespace {

using platform::ForeignControl;

std::string Center(const ForeignControl& c) {
  return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
}

const ForeignControl* Find(const std::vector<ForeignControl>& controls, const std::string& text,
                           const std::string& role) {
  for (const ForeignControl& c : controls)
    if (c.text == text && (role.empty() || c.roleName == role)) return &c;
  return nullptr;
}

class SettingsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::a11y::InitXlibThreads();
    ASSERT_TRUE(desk.Start(1920, 1080)) << desk.error();
    ASSERT_TRUE(bus.Start()) << bus.error();
  }

  std::string WindowNamed(pid_t pid, const std::string& prefix) {
    for (const std::string& w : desk.Windows(pid)) {
      std::string name;
      desk.Shell("xdotool getwindowname " + w, &name);
      if (name.rfind(prefix, 0) == 0) return w;
    }
    return {};
  }

  // Varnok's own controls of the settings dialog, once it is on the bus.
  bool ListVarnok(const std::string& text) {
    return test::PollUntil(
        [&] {
          platform::a11y::AtspiForeignControls lister;
          mine = lister.ListControls(desk.Varnok().pid());
          return Find(mine, text, "") != nullptr;
        },
        10000);
  }

  // Clicks `c` and waits until it has the keyboard focus: the program
  // moves the focus in its own time, and keys sent before go elsewhere.
  void ClickToFocus(const ForeignControl& c) {
    ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(c) + " click 1"), 0);
    std::optional<ForeignControl> f;
    ASSERT_TRUE(test::PollUntil(
        [&] {
          f = platform::a11y::AtspiForeignControls().FocusedControl();
          return f && f->pid == c.pid && f->id == c.id;
        },
        10000, 20))
        << c.text << " did not take the focus; it is on " << (f ? f->roleName + " " + f->text : "nothing known")
        << " in window " << desk.FocusedWindow();
  }

  // A drag as a hand makes it: the pauses between press, move and release
  // are the input, each step given time to reach the program before the
  // next. Done once the field shows what it took instead of its name.
  void DragTo(const ForeignControl& from, const ForeignControl& to) {
    ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(from) + " sleep 0.2 mousedown 1 sleep 0.3 mousemove " +
                         Center(to) + " sleep 0.3 mouseup 1"),
              0);
    ASSERT_TRUE(test::PollUntil(
        [&] {
          mine = platform::a11y::AtspiForeignControls().ListControls(desk.Varnok().pid());
          return !mine.empty() && Find(mine, from.text, "") == nullptr;
        },
        10000))
        << "the drag from " << from.text << " took nothing";
  }

  Desktop desk;
  test::AccessibilityBus bus;
  test::Background charging;
  std::vector<ForeignControl> theirs, mine;
};

TEST_F(SettingsE2eTest, PicksTheChargeButtonAndItsAmountThenAClickOpensTheDeduction) {
  ASSERT_TRUE(charging.Start({CHARGING_PATH, "--at", "1500,60", "--log", desk.LogPath("charged")}));
  ASSERT_TRUE(test::PollUntil(
      [&] {
        platform::a11y::AtspiForeignControls lister;
        theirs = lister.ListControls(charging.pid());
        return Find(theirs, "收费", "push button") && Find(theirs, "", "text");
      },
      10000));
  const ForeignControl charge = *Find(theirs, "收费", "push button");
  ForeignControl amount;
  for (const ForeignControl& c : theirs)
    if (c.roleName == "text") {
      amount = c;
      break;
    }

  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"TermID", "7"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}}});
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);  // so the test finds the pick fields
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.OpenMenuFromWindow());
  desk.MenuKeys("Up Up Up Return");  // from the bottom: 退出 关于 设置选项
  std::string settings;
  ASSERT_TRUE(
      test::PollUntil([&] { return !(settings = WindowNamed(desk.Varnok().pid(), "参数设置")).empty(); }, 10000))
      << "no settings dialog; see " << desk.LogPath("varnok");
  ASSERT_TRUE(ListVarnok("金额输入2"));
  const ForeignControl buttonField = *Find(mine, "扣费按钮2", "");
  const ForeignControl amountField = *Find(mine, "金额输入2", "");

  DragTo(buttonField, charge);
  ASSERT_TRUE(ListVarnok("收费")) << "the pick field does not show the caption";
  DragTo(amountField, amount);
  ASSERT_TRUE(desk.Focus(settings));
  desk.Shell("xdotool key Return");  // 保存退出
  ASSERT_TRUE(test::PollUntil([&] { return !desk.IsViewable(settings); }, 10000));
  EXPECT_EQ(desk.IniValue("HOOK", "ButtonID1"), std::make_pair(true, std::to_string(charge.id)));
  EXPECT_EQ(desk.IniValue("HOOK", "Button1"), std::make_pair(true, std::string("收费")));
  EXPECT_EQ(desk.IniValue("HOOK", "Edit1"), std::make_pair(true, std::to_string(amount.id)));
  EXPECT_EQ(desk.IniValue("HOOK", "ButtonID0"), std::make_pair(false, std::string()));  // untouched, not added

  // Reopened, the amount field says "OK!"; Escape leaves it.
  ASSERT_TRUE(desk.OpenMenuFromWindow());
  desk.MenuKeys("Up Up Up Return");
  ASSERT_TRUE(
      test::PollUntil([&] { return !(settings = WindowNamed(desk.Varnok().pid(), "参数设置")).empty(); }, 10000));
  EXPECT_TRUE(ListVarnok("OK!"));
  EXPECT_NE(Find(mine, "收费", ""), nullptr);
  ASSERT_TRUE(desk.Focus(settings));
  desk.Shell("xdotool key Escape");
  ASSERT_TRUE(test::PollUntil([&] { return !desk.IsViewable(settings); }, 10000));

  // Saved with monitoring on: a charge in the charging program opens the
  // deduction dialog (the press is handled on the window thread, after the
  // settings command has ended).
  ClickToFocus(amount);
  ASSERT_EQ(desk.Shell("xdotool type 3.20"), 0);
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(charge) + " click 1"), 0);
  EXPECT_TRUE(test::PollUntil([&] { return !WindowNamed(desk.Varnok().pid(), "自动扣款").empty(); }, 10000))
      << "no deduction dialog; see " << desk.LogPath("varnok");
}

// A change saved from the menu's settings dialog reaches the restarted
// worker: the next card is typed with the prefix switched on there.
TEST_F(SettingsE2eTest, ASavedChangeReachesTheRestartedWorker) {
  ASSERT_TRUE(desk.StartTarget());
  desk.WriteIni({{"AUTOINPUT",
                  {{"AutoStartInput", "1"},
                   {"TimeSpan", "500"},
                   {"IDType", "1"},
                   {"IDXComm", "0"},
                   {"DBConfirm", "0"},
                   {"AutoAddPreSign", "0"},
                   {"PreSign", "Ab9"}}},
                 {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}}}});
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.FocusTarget());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  ASSERT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, 20000)) << "typed: " << desk.Typed();
  ASSERT_TRUE(desk.RemoveCard());

  ASSERT_TRUE(desk.OpenMenuFromWindow());
  desk.MenuKeys("Up Up Up Return");
  std::string settings;
  ASSERT_TRUE(
      test::PollUntil([&] { return !(settings = WindowNamed(desk.Varnok().pid(), "参数设置")).empty(); }, 10000))
      << "no settings dialog; see " << desk.LogPath("varnok");
  ASSERT_TRUE(ListVarnok("增加前置符号"));
  const ForeignControl preSign = *Find(mine, "增加前置符号", "");
  ASSERT_TRUE(desk.WatchReaderOpens());
  const int opens = desk.ReaderOpens();
  // With the keyboard on the dialog, the click and the Return reach it in
  // that order: the box is checked before the dialog is saved.
  ASSERT_TRUE(desk.Focus(settings));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(preSign) + " click 1 key Return"), 0);
  ASSERT_TRUE(test::PollUntil([&] { return !desk.IsViewable(settings); }, 10000));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "AutoAddPreSign"), std::make_pair(true, std::string("1")));

  // The saved settings restart the worker: the card is for the new one.
  ASSERT_TRUE(test::PollUntil([&] { return desk.ReaderOpens() > opens; }, 10000)) << "the worker did not restart";
  ASSERT_TRUE(desk.FocusTarget());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001Ab9S1001"; }, 20000)) << "typed: " << desk.Typed();
}

}  // namespace
}  // namespace varnok::e2e

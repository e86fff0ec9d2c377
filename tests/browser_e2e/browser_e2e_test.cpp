// Charging programs that are web pages. The real program, started first
// with hook mode on, turns the desktop's accessibility switch on; the
// browser, started after it as the guide says, shows the charging page;
// the page's "收费" and "预收" are watched with the ids the listing gives.
// Clicks on a caption and on a button's padding, Space and Enter open
// "自动扣款" with the amount typed in the page; "查询", which throws the
// page's form away and builds it again, never does; the ids stay the same
// across a reload and a re-render.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser_e2e/browser_rig.h"
#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"

namespace varnok::e2e {
namespace {

using platform::ForeignControl;
using test::ChargingBrowser;

using Rig = BrowserRig;

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
std::string Center(const ForeignControl& c) { return At(c.x + c.width / 2, c.y + c.height / 2); }

// One rig per browser, set up once for the whole test program (browsers are
// slow to start).
Rig& RigOf(const ChargingBrowser& b) {
  static std::map<std::string, std::unique_ptr<Rig>> rigs;
  std::unique_ptr<Rig>& r = rigs[b.name];
  if (!r) {
    r = std::make_unique<Rig>();
    r->Start(b);
  }
  return *r;
}

constexpr int kRoleEntry = 79;

class BrowserE2eTest : public ::testing::TestWithParam<ChargingBrowser> {
 protected:
  void SetUp() override {
    rig = &RigOf(GetParam());
    ASSERT_TRUE(rig->ready) << rig->error;
  }
  Desktop& desk() { return rig->desk; }

  PageControls Page() { return ListPage(rig->browser.pid()); }
  // The page's controls once the browser lists all of them: a busy browser
  // may leave its tree short for a moment while it builds it again.
  PageControls CompletePage() {
    PageControls page;
    test::PollUntil([&] { return (page = Page()).Complete(); }, 20000);
    return page;
  }

  std::string PressedLog() const { return test::ReadFile(rig->desk.LogPath("pressed")); }

  // The program's shown window whose title starts so; empty for none.
  std::string WindowNamed(const std::string& prefix) {
    for (const std::string& w : desk().Windows(desk().Varnok().pid())) {
      std::string title;
      desk().Shell("xdotool getwindowname " + w, &title);
      if (title.rfind(prefix, 0) == 0) return w;
    }
    return {};
  }
  // The deduction dialog's window when it is shown.
  std::optional<std::string> DialogWindow() {
    const std::string w = WindowNamed("自动扣款");
    return w.empty() ? std::nullopt : std::optional<std::string>(w);
  }
  // Its amount field's text.
  std::optional<std::string> DialogAmount() {
    std::optional<int> dialog;
    for (const ForeignControl& c : platform::a11y::AtspiForeignControls().ListControls(desk().Varnok().pid())) {
      if (c.depth == 0) dialog = c.text == "自动扣款" && c.width > 0 ? std::optional<int>(c.window) : std::nullopt;
      if (dialog && c.window == *dialog && (c.role == 61 || c.role == kRoleEntry)) return c.text;
    }
    return std::nullopt;
  }

  // The browser's window has the focus and the page's field holds `amount`.
  void TypeAmount(const std::string& amount) {
    ASSERT_TRUE(desk().Focus(rig->window));
    const PageControls page = CompletePage();
    ASSERT_TRUE(page.Complete());
    ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*page.amount) + " click 1"), 0);
    std::optional<ForeignControl> f;
    ASSERT_TRUE(test::PollUntil(
        [&] {
          f = platform::a11y::AtspiForeignControls().FocusedControl();
          return f && f->id == page.amount->id;
        },
        5000))
        << "the page's field did not take the focus: "
        << (f ? f->roleName + " \"" + f->text + "\" of " + std::to_string(f->pid) : "none") << ", X focus "
        << desk().FocusedWindow() << ", page " << rig->window;
    ASSERT_EQ(desk().Shell("xdotool key ctrl+a BackSpace type " + amount), 0);
    ASSERT_TRUE(test::PollUntil([&] { return Page().amount && Page().amount->text == amount; }, 5000));
  }

  // The dialog comes up with `amount` after the page saw `caption` pressed;
  // then it is closed again.
  void ExpectDialogWith(const std::string& caption, const std::string& amount) {
    EXPECT_TRUE(test::PollUntil(
        [&] { return PressedLog().find("pressed " + caption + " " + amount + "\n") != std::string::npos; }, 5000))
        << "the page did not see the press: " << PressedLog();
    std::optional<std::string> shown;
    ASSERT_TRUE(test::PollUntil([&] { return (shown = DialogAmount()).has_value(); }, 10000)) << "no deduction dialog";
    EXPECT_EQ(*shown, amount);
    CloseDialog();
  }
  void CloseDialog() {
    std::optional<std::string> w = DialogWindow();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(desk().Focus(*w));
    ASSERT_EQ(desk().Shell("xdotool key alt+c"), 0);
    ASSERT_TRUE(test::PollUntil([&] { return !DialogWindow(); }, 5000)) << "the dialog did not close";
  }
  // Moves the keyboard focus from the amount field to `id` with Tab.
  void TabTo(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
      auto f = platform::a11y::AtspiForeignControls().FocusedControl();
      if (f && f->id == id) return;
      const uint32_t before = f ? f->id : 0;
      ASSERT_EQ(desk().Shell("xdotool key Tab"), 0);
      test::PollUntil(
          [&] {
            auto g = platform::a11y::AtspiForeignControls().FocusedControl();
            return g && g->id != before;
          },
          3000);
    }
    auto f = platform::a11y::AtspiForeignControls().FocusedControl();
    ASSERT_TRUE(f && f->id == id) << "Tab did not reach the button";
  }

  Rig* rig = nullptr;
};

TEST_P(BrowserE2eTest, ClicksOnCaptionAndPaddingSpaceAndEnterOpenTheDialogWithTheAmount) {
  struct Case {
    const char* how;
    const char* caption;
    const char* amount;
  };
  const Case cases[] = {
      {"caption", "收费", "12.50"}, {"padding", "收费", "3.07"}, {"caption", "预收", "200.00"},
      {"padding", "预收", "0.01"},  {"space", "收费", "45.60"},  {"enter", "预收", "7.89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " on " + c.caption);
    TypeAmount(c.amount);
    const PageControls page = Page();
    const ForeignControl& button = std::string(c.caption) == "收费" ? *page.charge : *page.prepay;
    const std::string how = c.how;
    if (how == "caption") {
      ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(button) + " click 1"), 0);
    } else if (how == "padding") {
      // Inside the button's border, off its text.
      ASSERT_EQ(desk().Shell("xdotool mousemove " + At(button.x + 5, button.y + 5) + " click 1"), 0);
    } else {
      TabTo(button.id);
      ASSERT_EQ(desk().Shell(std::string("xdotool key ") + (how == "space" ? "space" : "Return")), 0);
    }
    ExpectDialogWith(c.caption, c.amount);
    if (HasFatalFailure()) return;
  }
}

TEST_P(BrowserE2eTest, TheUnwatchedButtonNeverOpensTheDialog) {
  // The entry of "预收" has no caption: its id alone decides, and "查询" has
  // another.
  for (const char* how : {"click", "space"}) {
    SCOPED_TRACE(how);
    TypeAmount("9.99");
    const size_t seen = PressedLog().size();
    const PageControls page = Page();
    if (std::string(how) == "click") {
      ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*page.query) + " click 1"), 0);
    } else {
      TabTo(page.query->id);
      ASSERT_EQ(desk().Shell("xdotool key space"), 0);
    }
    ASSERT_TRUE(test::PollUntil([&] { return PressedLog().find("pressed 查询", seen) != std::string::npos; }, 5000));
    // The monitor looks at a press within a few milliseconds of it.
    EXPECT_FALSE(test::PollUntil([&] { return DialogWindow().has_value(); }, 1500)) << "opened by 查询";
    if (DialogWindow()) CloseDialog();
  }
}

TEST_P(BrowserE2eTest, IdsStayTheSameAcrossAReloadAndARerenderBetweenTwoCharges) {
  auto expectIds = [&](const PageControls& now) {
    ASSERT_TRUE(now.Complete());
    EXPECT_EQ(now.amount->id, rig->controls.amount->id);
    EXPECT_EQ(now.charge->id, rig->controls.charge->id);
    EXPECT_EQ(now.prepay->id, rig->controls.prepay->id);
    EXPECT_EQ(now.query->id, rig->controls.query->id);
  };
  TypeAmount("1.10");
  ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*Page().charge) + " click 1"), 0);
  ExpectDialogWith("收费", "1.10");

  // A reload: the page's objects are all new.
  ASSERT_TRUE(desk().Focus(rig->window));
  ASSERT_EQ(desk().Shell("xdotool key F5"), 0);
  ASSERT_TRUE(test::PollUntil([&] { return Page().Complete() && Page().amount->text.empty(); }, 20000));
  expectIds(Page());
  TypeAmount("2.20");
  ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*Page().charge) + " click 1"), 0);
  ExpectDialogWith("收费", "2.20");

  // "查询" throws the form away and builds it again.
  ASSERT_TRUE(desk().Focus(rig->window));
  const size_t seen = PressedLog().size();
  ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*Page().query) + " click 1"), 0);
  ASSERT_TRUE(test::PollUntil([&] { return PressedLog().find("pressed 查询", seen) != std::string::npos; }, 5000));
  ASSERT_TRUE(test::PollUntil([&] { return Page().Complete() && Page().amount->text.empty(); }, 10000));
  expectIds(Page());
  TypeAmount("3.30");
  ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*Page().prepay) + " click 1"), 0);
  ExpectDialogWith("预收", "3.30");
}

TEST_P(BrowserE2eTest, ThePointerFindsEachPageControlWithTheIdOfTheListing) {
  // The settings dialog's pick and the monitor take the control under the
  // pointer: on the caption, on the padding, in the field, it is the
  // listed control with the listed id.
  ASSERT_TRUE(desk().Focus(rig->window));
  const PageControls page = CompletePage();
  ASSERT_TRUE(page.Complete());
  platform::a11y::AtspiForeignControls look;
  for (const ForeignControl* c : {&*page.charge, &*page.prepay, &*page.query, &*page.amount}) {
    for (const auto& [x, y] : {std::pair{c->x + c->width / 2, c->y + c->height / 2}, std::pair{c->x + 4, c->y + 4},
                               std::pair{c->x + c->width - 5, c->y + c->height - 5}}) {
      SCOPED_TRACE("\"" + c->text + "\" at " + At(x, y));
      const std::optional<ForeignControl> hit = look.ControlAt(x, y);
      ASSERT_TRUE(hit.has_value());
      EXPECT_EQ(hit->id, c->id);
      EXPECT_EQ(hit->text, c->text);
    }
  }
}

TEST_P(BrowserE2eTest, IdsStayTheSameAfterTheBrowserIsStartedAgain) {
  rig->browser.Stop();
  ASSERT_TRUE(rig->browser.Start(test::BrowserCommand(GetParam(), rig->profile.path().string(), rig->page.url()),
                                 desk().LogPath("browser")));
  ASSERT_TRUE(test::PollUntil([&] { return Page().Complete(); }, 60000)) << "the browser did not show the page again";
  const PageControls now = Page();
  EXPECT_EQ(now.amount->id, rig->controls.amount->id);
  EXPECT_EQ(now.charge->id, rig->controls.charge->id);
  EXPECT_EQ(now.prepay->id, rig->controls.prepay->id);
  EXPECT_EQ(now.query->id, rig->controls.query->id);
  ASSERT_TRUE(rig->FindWindow());
  TypeAmount("4.40");
  ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(*Page().charge) + " click 1"), 0);
  ExpectDialogWith("收费", "4.40");
}

TEST_P(BrowserE2eTest, TheSettingsDialogsPickTakesTheButtonOnItsCaptionAndTheFieldWithTheListedIds) {
  // The floating window may lie under the browser's, which may raise itself
  // again at any moment, even between our raise and the click: the window is
  // raised until it is the one under the pointer and right-clicked there; a
  // click the browser took instead opens no menu of ours, and its own menu is
  // closed before the next try.
  const std::string main = desk().MainWindow();
  bool under = false;
  const bool menu = test::PollUntil(
      [&] {
        std::string at;
        desk().Shell("xdotool windowraise " + main + " mousemove --window " + main + " 24 24 getmouselocation --shell",
                     &at);
        if (at.find("WINDOW=" + main + "\n") == std::string::npos) return false;
        under = true;
        if (desk().OpenMenuFromWindow()) return true;
        desk().MenuKeys("Escape");
        return false;
      },
      30000, 100);
  ASSERT_TRUE(under) << "the floating window stays under the browser's";
  ASSERT_TRUE(menu) << "no menu from the floating window";
  desk().MenuKeys("Up Up Up Return");  // from the bottom: 退出 关于 设置选项
  std::string settings;
  ASSERT_TRUE(test::PollUntil([&] { return (settings = WindowNamed("参数设置")) != ""; }, 10000))
      << "no settings dialog";
  std::vector<ForeignControl> mine;
  auto mineNamed = [&](const std::string& text) -> const ForeignControl* {
    for (const ForeignControl& c : mine)
      if (c.text == text && c.width > 0) return &c;
    return nullptr;
  };
  ASSERT_TRUE(test::PollUntil(
      [&] {
        mine = platform::a11y::AtspiForeignControls().ListControls(desk().Varnok().pid());
        return mineNamed("扣费按钮3") && mineNamed("金额输入3");
      },
      10000));
  // Entries 0 and 1 are in use (their fields show "收费" and "OK!"): entry 2.
  const ForeignControl buttonField = *mineNamed("扣费按钮3"), amountField = *mineNamed("金额输入3");
  const PageControls page = CompletePage();
  ASSERT_TRUE(page.Complete());
  // Dropped on the caption of "收费" and inside the field.
  // A drag as a hand makes it: the pauses between press, move and release
  // are the input. Done once the field shows what it took instead of its
  // name.
  auto drag = [&](const ForeignControl& from, const std::string& to) {
    const std::string name = from.text;
    ASSERT_EQ(desk().Shell("xdotool mousemove " + Center(from) + " sleep 0.2 mousedown 1 sleep 0.3 mousemove " + to +
                           " sleep 0.3 mouseup 1"),
              0);
    ASSERT_TRUE(test::PollUntil(
        [&] {
          mine = platform::a11y::AtspiForeignControls().ListControls(desk().Varnok().pid());
          return !mine.empty() && mineNamed(name) == nullptr;
        },
        10000))
        << "the drag from " << name << " took nothing";
  };
  drag(buttonField, Center(*page.charge));
  drag(amountField, At(page.amount->x + 6, page.amount->y + page.amount->height / 2));
  // The picks are taken as the button goes up, before the Return below.
  ASSERT_TRUE(desk().Focus(settings));
  ASSERT_EQ(desk().Shell("xdotool key Return"), 0);  // 保存退出
  ASSERT_TRUE(test::PollUntil([&] { return WindowNamed("参数设置").empty(); }, 10000));
  EXPECT_EQ(desk().IniValue("HOOK", "ButtonID2"), std::make_pair(true, std::to_string(rig->controls.charge->id)));
  EXPECT_EQ(desk().IniValue("HOOK", "Button2"), std::make_pair(true, std::string("收费")));
  EXPECT_EQ(desk().IniValue("HOOK", "Edit2"), std::make_pair(true, std::to_string(rig->controls.amount->id)));
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserE2eTest, ::testing::ValuesIn(test::ChargingBrowsers()),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace varnok::e2e

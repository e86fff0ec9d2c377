// The real hook library and control ids, on Xvfb with the accessibility bus
// and the GTK charging program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "config/settings.h"
#include "keyhook/loaded_hook.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "platform/control_id.h"
#include "support/a11y_bus.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using varnok::config::HookTarget;
using varnok::config::HookTargetTable;
using varnok::platform::ForeignControl;
using varnok::test::Post;
using varnok::test::WaitPosts;

constexpr uintptr_t kTarget = 0x5151;
varnok::test::LoadedHook& hook_ = varnok::test::HookDesktop::Hook();

// The watcher takes a press some milliseconds after it happened (it asks
// the bus which control lay there); a post it would make comes within that
// time. No notification beyond the first `n` for `ms`: a second post of a
// press, or one for something that must not post, would have come by then.
bool NoMorePostsThan(size_t n, int ms = 300) {
  return varnok::test::HoldsFor([n] { return WaitPosts(0, 0).size() <= n; }, ms, 10);
}

class KeyHookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(varnok::test::HookDesktop::Start(KEYHOOK_PATH, &why)) << why;
  }
  static void TearDownTestSuite() { varnok::test::HookDesktop::Stop(); }

  void SetUp() override {
    if (!varnok::test::HookDesktop::Up()) GTEST_SKIP() << "no desktop";
    ASSERT_TRUE(StartCharging());
    varnok::test::ClearPosts();
  }
  void TearDown() override {
    if (hook_.stop) hook_.stop();
    charging_.Stop();
  }

  // Starts the charging program and waits for its controls.
  bool StartCharging() {
    charging_.Stop();
    controls_.clear();
    if (!charging_.Start({CHARGING_PATH, "--at", "40,40", "--log", (dir_ / "charged.log").string()})) return false;
    return varnok::test::PollUntil(
        [&] {
          controls_.clear();
          varnok::platform::a11y::AtspiForeignControls lister;
          for (const ForeignControl& c : lister.ListControls(charging_.pid()))
            if (c.width > 0) controls_.push_back(c);
          return Find("收费") && Find("打印费") && Find("最近收费：");
        },
        15000);
  }
  const ForeignControl* Find(const std::string& text, uint32_t role = 0) const {
    for (const ForeignControl& c : controls_)
      if (c.text == text && (role == 0 || c.role == role)) return &c;
    return nullptr;
  }
  const ForeignControl& Button(const std::string& text) const {
    const ForeignControl* c = Find(text, 43);
    EXPECT_NE(c, nullptr) << text;
    static ForeignControl none;
    return c ? *c : none;
  }
  const ForeignControl& AmountField() const {
    for (const ForeignControl& c : controls_)
      if (c.roleName == "text") return c;
    ADD_FAILURE() << "no amount field";
    static ForeignControl none;
    return none;
  }

  static void Set(HookTarget& t, const ForeignControl& button, uint32_t editId, int index,
                  const std::string& caption) {
    std::memset(&t, 0, sizeof t);
    std::string bytes;
    ASSERT_TRUE(varnok::platform::ToCodePage(caption, bytes));
    std::memcpy(t.ButtonCaption, bytes.data(), std::min<size_t>(bytes.size(), 115));
    t.ButtonId = button.id;
    t.EditId = editId;
    t.NotifyCode = 10101 + static_cast<uint32_t>(index);
  }

  static int Xdo(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
  static std::string Center(const ForeignControl& c) {
    return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
  }
  void Click(const ForeignControl& c) { ASSERT_EQ(Xdo("mousemove " + Center(c) + " click 1"), 0); }
  // Waits until the charging program has moved its focus to `c` (it handles
  // a click in its own time).
  static bool WaitFocus(const ForeignControl& c) {
    varnok::platform::a11y::AtspiForeignControls look;
    return varnok::test::PollUntil(
        [&] {
          auto f = look.FocusedControl();
          return f && f->id == c.id;
        },
        5000, 20);
  }
  void Type(const std::string& text) {
    ASSERT_EQ(Xdo("mousemove " + Center(AmountField()) + " click 1"), 0);
    ASSERT_TRUE(WaitFocus(AmountField()));
    ASSERT_EQ(Xdo("key ctrl+a BackSpace"), 0);
    ASSERT_EQ(Xdo("type '" + text + "'"), 0);
  }

  // The charging program's own record of what it charged.
  int ChargedLines() const {
    std::string s = varnok::test::ReadFile(dir_ / "charged.log");
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }

  varnok::test::TempDir dir_;
  varnok::test::Background charging_;
  std::vector<ForeignControl> controls_;
  HookTargetTable table_{};
};


TEST_F(KeyHookTest, ControlIdsAreTheSameAcrossStartsAndDifferWithinTheWindow) {
  std::map<std::string, uint32_t> first;
  std::set<uint32_t> ids;
  for (const ForeignControl& c : controls_) {
    first[c.roleName + ":" + c.text + ":" + std::to_string(c.x) + "," + std::to_string(c.y)] = c.id;
    EXPECT_NE(c.id, 0u);
    EXPECT_TRUE(ids.insert(c.id).second) << "two controls share id " << c.id;
  }
  ASSERT_GE(first.size(), 12u);
  ASSERT_TRUE(StartCharging());
  std::map<std::string, uint32_t> second;
  for (const ForeignControl& c : controls_)
    second[c.roleName + ":" + c.text + ":" + std::to_string(c.x) + "," + std::to_string(c.y)] = c.id;
  EXPECT_EQ(first, second);
  // The hit test gives each control the id the walk gave it.
  varnok::platform::a11y::AtspiForeignControls at;
  for (const char* name : {"收费", "押金", "打印费"}) {
    const ForeignControl& b = Button(name);
    auto hit = at.ControlAt(b.x + b.width / 2, b.y + b.height / 2);
    ASSERT_TRUE(hit) << name;
    EXPECT_EQ(hit->id, b.id) << name;
    EXPECT_EQ(hit->text, name);
  }
}

TEST_F(KeyHookTest, AClickOnAWatchedButtonPostsItsCodeOnceWithAHandleToTheButton) {
  const uint32_t edit = AmountField().id;
  Set(table_[0], Button("收费"), edit, 0, "收费");
  Set(table_[3], Button("打印费"), edit, 3, "打印费");
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  Type("12.50");
  Click(Button("收费"));
  std::vector<Post> posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].window, kTarget);
  EXPECT_EQ(posts[0].key, 10101);
  // The handle leads the program's read to the amount field: beside the
  // button, and from a button in another box of the window.
  varnok::platform::a11y::AtspiForeignControls reader;
  EXPECT_EQ(reader.SiblingText(posts[0].param, edit, 255).value_or("?"), "12.50");
  Click(Button("打印费"));
  posts = WaitPosts(2);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].key, 10104);
  EXPECT_EQ(reader.SiblingText(posts[1].param, edit, 3).value_or("?"), "12.");
  EXPECT_FALSE(reader.SiblingText(posts[1].param, 12345, 255));
  // Read again later, it reads what the field holds then.
  Type("7");
  EXPECT_EQ(reader.SiblingText(posts[1].param, edit, 255).value_or("?"), "7");
  // The program charged twice, too: the watch took nothing from it.
  EXPECT_EQ(ChargedLines(), 2);
  // A handle of a program that has gone names nothing.
  const intptr_t gone = posts[0].param;
  charging_.Stop();
  EXPECT_FALSE(reader.SiblingText(gone, edit, 255));
}

TEST_F(KeyHookTest, UnwatchedButtonsDragsOffMismatchedCaptionsAndPausesPostNothing) {
  const uint32_t edit = AmountField().id;
  Set(table_[0], Button("收费"), edit, 0, "收费");
  Set(table_[1], Button("押金"), edit, 1, "退费");  // the window was rearranged since the pick
  Set(table_[2], Button("补卡费"), 0, 2, "补卡费");  // entry not in use
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  const ForeignControl& charge = Button("收费");
  Click(Button("水电费"));
  Click(Button("押金"));
  Click(Button("补卡费"));
  // Pressed on the button, released beside it.
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " +
                std::to_string(charge.x + charge.width / 2) + " " + std::to_string(charge.y + charge.height + 40) +
                " mouseup 1"),
            0);
  hook_.pause();
  Click(charge);
  // Paused, the click posts nothing. Nothing tells when the watcher has
  // taken it: the window is long enough for it to have done so on a loaded
  // machine, so that it is behind the watcher before notifications resume.
  NoMorePostsThan(0, 700);
  hook_.resume();
  // Posts arrive in order: the one click that counts is the last.
  Click(charge);
  std::vector<Post> posts = WaitPosts(1);
  NoMorePostsThan(1);
  posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].key, 10101);
}

TEST_F(KeyHookTest, SpaceOrEnterOnTheFocusedButtonPostsOnce) {
  const ForeignControl& charge = Button("收费");
  Set(table_[0], charge, AmountField().id, 0, "收费");
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  ASSERT_EQ(Xdo("search --sync --onlyvisible --pid " + std::to_string(charging_.pid()) + " --name 收费程序 windowfocus --sync"), 0);
  // Focus on the button without pressing it: pressed, dragged off.
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " +
                std::to_string(charge.x + charge.width / 2) + " " + std::to_string(charge.y + charge.height + 40) +
                " mouseup 1"),
            0);
  ASSERT_TRUE(WaitFocus(charge));
  ASSERT_EQ(Xdo("key space"), 0);
  std::vector<Post> posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].key, 10101);
  ASSERT_EQ(Xdo("key Return"), 0);
  posts = WaitPosts(2);
  ASSERT_EQ(posts.size(), 2u);
  NoMorePostsThan(2);
  EXPECT_EQ(WaitPosts(2).size(), 2u) << "after Return on the button";
  // Typing in the amount field is no activation.
  Type("3 4");
  NoMorePostsThan(2);
  EXPECT_EQ(WaitPosts(2).size(), 2u) << "after typing in the field";
  ASSERT_EQ(Xdo("key Return"), 0);
  NoMorePostsThan(2);
  EXPECT_EQ(WaitPosts(2).size(), 2u) << "after Return in the field";
  // The watcher takes presses in order: once this click's post is in, any
  // post of the keys before it would be too.
  Click(charge);
  posts = WaitPosts(3);
  NoMorePostsThan(3);
  posts = WaitPosts(3);
  EXPECT_EQ(posts.size(), 3u);
}

TEST_F(KeyHookTest, StopThenStartWatchesAgain) {
  Set(table_[0], Button("收费"), AmountField().id, 0, "收费");
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  hook_.stop();
  Click(Button("收费"));
  ASSERT_NE(hook_.start(kTarget + 1), 0);
  Click(Button("收费"));
  std::vector<Post> posts = WaitPosts(1);
  NoMorePostsThan(1);
  posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].window, kTarget + 1);
}

TEST_F(KeyHookTest, WithoutAnAccessibilityBusStartFailsCleanly) {
  const std::string saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = getenv("XDG_RUNTIME_DIR");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "nothing").string()).c_str(), 1);
  EXPECT_EQ(hook_.start(kTarget), 0);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", dir_.str().c_str(), 1);
  EXPECT_EQ(hook_.start(kTarget), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_NE(hook_.start(kTarget), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

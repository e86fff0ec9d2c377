// The monitor on charging programs in GTK 3, GTK 4, Qt 5 and Qt 6 laid out as
// counters' programs are (a tab widget whose pages hold group boxes with
// grids, a scroll area and a splitter; tests/support/charging), on Xvfb with
// the real accessibility bus and the real libKeyHook.so: one id per control
// whether it is listed or under the pointer, the same across a tab switch
// and a restart; clicks on watched buttons post a handle that reads the
// button's own amount field; unwatched buttons and drags post nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "config/settings.h"
#include "keyhook/loaded_hook.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "support/a11y_bus.h"
#include "support/charging/charging_programs.h"
#include "support/poll_until.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using varnok::config::HookTarget;
using varnok::config::HookTargetTable;
using varnok::platform::ForeignControl;
using varnok::platform::a11y::AtspiForeignControls;
using varnok::test::Center;
using varnok::test::PollUntil;
using varnok::test::WaitPosts;

constexpr uintptr_t kTarget = 0x7171;

int Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The keys whose ids differ between two listings.
std::string Changed(const std::map<std::string, uint32_t>& a, const std::map<std::string, uint32_t>& b) {
  std::string out;
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v) out += " " + k;
  for (const auto& [k, v] : b)
    if (!a.count(k)) out += " +" + k;
  return out;
}

class ToolkitTest : public ::testing::TestWithParam<varnok::test::ChargingToolkit> {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(varnok::test::HookDesktop::Start(KEYHOOK_PATH, &why)) << why;
    ASSERT_TRUE(varnok::test::TurnOnAccessibilityForCharging());
  }
  static void TearDownTestSuite() { varnok::test::HookDesktop::Stop(); }

  void SetUp() override {
    ASSERT_TRUE(varnok::test::HookDesktop::Up()) << "no desktop";
    ASSERT_TRUE(StartProgram()) << GetParam().name << ": the charging program did not come up on the bus";
    varnok::test::ClearPosts();
  }
  void TearDown() override {
    if (hook_.stop) hook_.stop();
    program_.Stop();
  }

  // Starts the toolkit's charging program and waits for its controls.
  bool StartProgram() {
    program_.Stop();
    std::vector<std::string> argv = GetParam().argv;
    argv.insert(argv.end(), {"--log", (dir_ / "charged.log").string()});
    if (!program_.Start(argv, (dir_ / "program.log").string())) return false;
    ui_.SetPid(program_.pid());
    return PollUntil(
        [&] {
          ui_.List();
          return Button("挂号费") && Button("打印费") && Button("查询") && Fields().size() == 3;
        },
        15000, 20);
  }
  const ForeignControl* Button(const std::string& text) const { return ui_.Button(text); }
  std::vector<ForeignControl> Fields() const { return ui_.Fields(); }
  // Each control by role (and a button by its caption) and order among its
  // likes, with its id.
  std::map<std::string, uint32_t> Ids() const {
    std::map<std::string, uint32_t> out;
    std::map<std::string, int> seen;
    for (const ForeignControl& c : ui_.All()) {
      const std::string key = std::to_string(c.role) + ":" + (c.role == 43 ? c.text : "");
      out[key + "#" + std::to_string(seen[key]++)] = c.id;
    }
    return out;
  }

  // Clicks a button and waits for the n-th post in all; its key, and the
  // amount the handle reads from `field`.
  std::pair<int, std::string> Charge(const std::string& button, size_t n, const ForeignControl& field) {
    EXPECT_EQ(Xdo("mousemove " + Center(*Button(button)) + " click 1"), 0);
    const std::vector<varnok::test::Post> posts = WaitPosts(n);
    if (posts.size() != n) return {static_cast<int>(posts.size()), "(" + std::to_string(posts.size()) + " posts)"};
    return {posts.back().key, reader_.SiblingText(posts.back().param, field.id, 255).value_or("(not found)")};
  }

  static void Watch(HookTarget& t, const ForeignControl& button, const ForeignControl& field, int index) {
    std::memset(&t, 0, sizeof t);
    std::string bytes;
    ASSERT_TRUE(varnok::platform::ToCodePage(button.text, bytes));
    std::memcpy(t.ButtonCaption, bytes.data(), std::min<size_t>(bytes.size(), 115));
    t.ButtonId = button.id;
    t.EditId = field.id;
    t.NotifyCode = 10101 + static_cast<uint32_t>(index);
  }

  // The buttons with these captions and the fields with these numbers (in
  // tree order), under the pointer, have the ids the listing gives them.
  void ExpectPointerIdsAsListed(const std::string& page, const std::set<std::string>& buttons,
                                const std::set<size_t>& fields) {
    AtspiForeignControls at;
    int looked = 0;
    size_t field = 0;
    for (const ForeignControl& c : ui_.All()) {
      if (varnok::test::IsAmountField(c) ? !fields.count(field++) : !(c.role == 43 && buttons.count(c.text))) continue;
      ++looked;
      auto hit = at.ControlAt(c.x + c.width / 2, c.y + c.height / 2);
      ASSERT_TRUE(hit) << page << ": nothing at " << c.text;
      EXPECT_EQ(hit->id, c.id) << page << ": " << c.roleName << " \"" << c.text << "\" at " << Center(c);
      EXPECT_EQ(hit->depth, c.depth) << page << ": " << c.text;
    }
    EXPECT_EQ(looked, static_cast<int>(buttons.size() + fields.size())) << page;
  }

  varnok::test::LoadedHook& hook_ = varnok::test::HookDesktop::Hook();
  varnok::test::TempDir dir_;
  varnok::test::Background program_;
  varnok::test::ChargingControls ui_;
  AtspiForeignControls reader_;
  HookTargetTable table_{};
};

TEST_P(ToolkitTest, PointerAndListingGiveOneIdPerControlOnEveryPage) {
  std::set<uint32_t> ids;
  for (const ForeignControl& c : ui_.All())
    EXPECT_TRUE(ids.insert(c.id).second) << "two controls share id " << c.id << " (" << c.roleName << " " << c.text
                                         << ")";
  const std::map<std::string, uint32_t> before = Ids();
  ExpectPointerIdsAsListed("门诊", {"挂号费", "药费", "查询"}, {0, 1});
  ASSERT_TRUE(ui_.ShowPage("住院", "水电费"));
  EXPECT_EQ(Changed(before, Ids()), "") << "the ids changed with the page shown";
  // GTK 4.8 keeps a page shown before at its old place and answers no hit
  // test over an entry: an entry on the second page is not told from the
  // first page's there (a known limit, in the guide); its buttons are.
  const bool gtk4 = std::string(GetParam().name) == "Gtk4";
  ExpectPointerIdsAsListed("住院", {"押金", "补卡费", "水电费", "打印费", "查询"}, gtk4 ? std::set<size_t>{} : std::set<size_t>{2});
}

TEST_P(ToolkitTest, ALookTheTimeRunsOutOnFindsTheControlOrNothingNeverABoxAroundIt) {
  // A program that answers slowly runs a look out of time at any step of
  // the way down: the button under the pointer, or nothing.
  const ForeignControl button = *Button("药费");
  int found = 0;
  for (int ms = 1; ms <= 40; ++ms) {
    AtspiForeignControls at;
    ASSERT_TRUE(at.Open(nullptr));
    at.SetPatience(ms);
    const std::optional<ForeignControl> hit = at.ControlAt(button.x + button.width / 2, button.y + button.height / 2);
    if (!hit) continue;
    ++found;
    EXPECT_EQ(hit->id, button.id) << "with " << ms << " ms: " << hit->roleName << " \"" << hit->text << "\" at depth "
                                  << hit->depth;
  }
  AtspiForeignControls at;
  const std::optional<ForeignControl> hit = at.ControlAt(button.x + button.width / 2, button.y + button.height / 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, button.id);
  RecordProperty("found_within_40_ms", found);
}

TEST_P(ToolkitTest, WatchedButtonsOnBothPagesPostAHandleToTheirOwnAmount) {
  const std::vector<ForeignControl> fields = Fields();
  ASSERT_EQ(fields.size(), 3u);
  Watch(table_[0], *Button("挂号费"), fields[0], 0);
  Watch(table_[1], *Button("药费"), fields[1], 1);
  Watch(table_[2], *Button("押金"), fields[2], 2);
  Watch(table_[3], *Button("水电费"), fields[2], 3);  // not a sibling of its field
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  ASSERT_TRUE(ui_.TypeInto(0, "12.53"));
  ASSERT_TRUE(ui_.TypeInto(1, "300.00"));
  EXPECT_EQ(Charge("药费", 1, fields[1]), std::make_pair(10102, std::string("300.00")));
  EXPECT_EQ(Charge("挂号费", 2, fields[0]), std::make_pair(10101, std::string("12.53")));
  // A field the window does not have: not found, no other field's amount.
  EXPECT_FALSE(reader_.SiblingText(WaitPosts(2).back().param, fields[0].id ^ 0x5A5A5A5Au, 255));

  // The unwatched "查询", and a press on a watched button released off the
  // window. (Released at once on another watched button, the press can be
  // taken for one on that button: the watcher learns where the pointer is
  // when it reads the press.)
  const ForeignControl charge = *Button("挂号费");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("查询")) + " click 1"), 0);
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " + std::to_string(charge.x + charge.width + 200) +
                " " + std::to_string(charge.y + charge.height / 2) + " mouseup 1"),
            0);

  // The other page: a group box in a scroll area, a splitter beside it.
  ASSERT_TRUE(ui_.ShowPage("住院", "水电费"));
  ASSERT_TRUE(ui_.TypeInto(2, "7.05"));
  EXPECT_EQ(Charge("押金", 3, fields[2]), std::make_pair(10103, std::string("7.05")))
      << "the unwatched button or the drag posted";
  EXPECT_EQ(Charge("水电费", 4, fields[2]), std::make_pair(10104, std::string("7.05")));
  // An unwatched button there ("补卡费") posts nothing either; the program
  // itself charged every click.
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("补卡费")) + " click 1"), 0);
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::string log = varnok::test::ReadFile(dir_ / "charged.log");
        return log.find("charged 补卡费") != std::string::npos;
      },
      5000, 20));
  EXPECT_EQ(WaitPosts(5, 300).size(), 4u);
}

TEST_P(ToolkitTest, SpaceOnAFocusedWatchedButtonInAGroupBoxPostsOnce) {
  const ForeignControl charge = *Button("药费");
  Watch(table_[0], charge, Fields()[1], 0);
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  // Pressed, dragged off and released: focused, not pressed.
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " + std::to_string(charge.x + charge.width / 2) +
                " " + std::to_string(charge.y + charge.height + 60) + " mouseup 1"),
            0);
  ASSERT_TRUE(PollUntil(
      [&] {
        auto f = reader_.FocusedControl();
        return f && f->id == charge.id;
      },
      5000, 20))
      << "no focus on the button";
  ASSERT_EQ(Xdo("key space"), 0);
  std::vector<varnok::test::Post> posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].key, 10101);
  EXPECT_EQ(WaitPosts(2, 300).size(), 1u) << "one key, one press";
}

TEST_P(ToolkitTest, IdsStayTheSameAcrossARestart) {
  const std::map<std::string, uint32_t> first = Ids();
  ASSERT_GE(first.size(), 20u);
  ASSERT_TRUE(StartProgram());
  EXPECT_EQ(Changed(first, Ids()), "");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitTest, ::testing::ValuesIn(varnok::test::ChargingToolkits()),
                         [](const auto& i) { return std::string(i.param.name); });

// A program that is not on the bus: the lister says so and how to put it
// there, and fails.
TEST(ControlsToolTest, AProgramNotOnTheBusIsReportedWithWhatToTurnOn) {
  varnok::test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start()) << xvfb.error();
  xvfb.Export();
  varnok::test::AccessibilityBus bus;
  ASSERT_TRUE(bus.Start()) << bus.error();
  unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  varnok::test::Background qt;
  ASSERT_TRUE(qt.Start(varnok::test::QtChargingProgram()));
  ASSERT_EQ(Xdo("search --sync --onlyvisible --pid " + std::to_string(qt.pid()) + " --name 收费程序"), 0);
  const varnok::test::ProgramRun listed = varnok::test::RunProgram(CONTROLS_TOOL, {"--pid", std::to_string(qt.pid())});
  EXPECT_EQ(listed.exit, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_NE(listed.err.find("is not on the accessibility bus"), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"), std::string::npos) << listed.err;
  const varnok::test::ProgramRun at = varnok::test::RunProgram(CONTROLS_TOOL, {"--at", "120,80"});
  EXPECT_EQ(at.exit, 1);
  EXPECT_NE(at.err.find("program " + std::to_string(qt.pid())), std::string::npos) << at.err;
  EXPECT_NE(at.err.find("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"), std::string::npos) << at.err;
  EXPECT_EQ(at.err.find("GDBus"), std::string::npos) << at.err;
  const varnok::test::ProgramRun gone = varnok::test::RunProgram(CONTROLS_TOOL, {"--pid", "999999999"});
  EXPECT_EQ(gone.exit, 1);
  EXPECT_NE(gone.err.find("no process"), std::string::npos) << gone.err;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

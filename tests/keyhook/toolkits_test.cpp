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
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using varnok::config::HookTarget;
using varnok::config::HookTargetTable;
using varnok::platform::ForeignControl;
using varnok::platform::a11y::AtspiForeignControls;
using varnok::test::WaitPosts;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kTarget = 0x7171;

// Polls `done` until it holds or `ms` pass.
bool Within(int ms, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
std::string Center(const ForeignControl& c) {
  return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
}
// The keys whose ids differ between two listings.
std::string Changed(const std::map<std::string, uint32_t>& a, const std::map<std::string, uint32_t>& b) {
  std::string out;
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v) out += " " + k;
  for (const auto& [k, v] : b)
    if (!a.count(k)) out += " +" + k;
  return out;
}
bool IsField(const ForeignControl& c) { return c.role == 61 || c.role == 79; }
bool Shown(const ForeignControl& c) { return c.width > 0 && c.height > 0 && c.x > -10000; }

class ToolkitTest : public ::testing::TestWithParam<varnok::test::ChargingToolkit> {
 protected:
  static void SetUpTestSuite() {
    varnok::platform::a11y::InitXlibThreads();
    xvfb_ = new varnok::test::Xvfb;
    ASSERT_TRUE(xvfb_->Start()) << xvfb_->error();
    xvfb_->Export();
    bus_ = new varnok::test::AccessibilityBus;
    ASSERT_TRUE(bus_->Start()) << bus_->error();
    ASSERT_TRUE(varnok::test::TurnOnAccessibilityForCharging());
    std::string why;
    ASSERT_TRUE(hook_.Load(KEYHOOK_PATH, &why)) << why;
  }
  static void TearDownTestSuite() {
    if (hook_.stop) hook_.stop();
    delete bus_;
    delete xvfb_;
  }

  void SetUp() override {
    ASSERT_TRUE(xvfb_ && hook_.lib) << "no desktop";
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
    return Within(15000, [&] {
      List();
      return Button("挂号费") && Button("打印费") && Button("查询") && Fields().size() == 3;
    });
  }
  void List() { controls_ = AtspiForeignControls().ListControls(program_.pid()); }
  const ForeignControl* Button(const std::string& text) const {
    for (const ForeignControl& c : controls_)
      if (c.role == 43 && c.text == text) return &c;
    return nullptr;
  }
  // The amount fields in tree order: 挂号's, 处方's, 押金's.
  std::vector<ForeignControl> Fields() const {
    std::vector<ForeignControl> out;
    for (const ForeignControl& c : controls_)
      if (IsField(c)) out.push_back(c);
    return out;
  }
  // Each control by role (and a button by its caption) and order among its
  // likes, with its id.
  std::map<std::string, uint32_t> Ids() const {
    std::map<std::string, uint32_t> out;
    std::map<std::string, int> seen;
    for (const ForeignControl& c : controls_) {
      const std::string key = std::to_string(c.role) + ":" + (c.role == 43 ? c.text : "");
      out[key + "#" + std::to_string(seen[key]++)] = c.id;
    }
    return out;
  }

  // Shows the page with this tab caption; the controls as they are then.
  void ShowPage(const std::string& caption, const std::string& buttonOnIt) {
    const ForeignControl* tab = nullptr;
    for (const ForeignControl& c : controls_)
      if ((c.role == 37 || c.role == 29) && c.text == caption && Shown(c) && (!tab || c.width < tab->width)) tab = &c;
    ASSERT_NE(tab, nullptr) << "no page tab " << caption;
    ASSERT_EQ(Xdo("mousemove " + Center(*tab) + " click 1"), 0);
    ASSERT_TRUE(Within(5000, [&] {
      List();
      const ForeignControl* b = Button(buttonOnIt);
      return b && Shown(*b);
    })) << caption << " did not come up";
  }

  // Clicks into a field, waits for the focus there, and types.
  void Type(const ForeignControl& field, const std::string& text) {
    ASSERT_EQ(Xdo("mousemove " + Center(field) + " click 1"), 0);
    ASSERT_TRUE(Within(5000, [&] {
      auto f = AtspiForeignControls().FocusedControl();
      return f && f->id == field.id;
    })) << "no focus in the field";
    ASSERT_EQ(Xdo("key ctrl+a BackSpace type '" + text + "'"), 0);
    ASSERT_TRUE(Within(5000, [&] {
      List();
      for (const ForeignControl& f : Fields())
        if (f.id == field.id) return f.text == text;
      return false;
    })) << "the field did not take " << text;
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
    for (const ForeignControl& c : controls_) {
      if (IsField(c) ? !fields.count(field++) : !(c.role == 43 && buttons.count(c.text))) continue;
      ++looked;
      auto hit = at.ControlAt(c.x + c.width / 2, c.y + c.height / 2);
      ASSERT_TRUE(hit) << page << ": nothing at " << c.text;
      EXPECT_EQ(hit->id, c.id) << page << ": " << c.roleName << " \"" << c.text << "\" at " << Center(c);
      EXPECT_EQ(hit->depth, c.depth) << page << ": " << c.text;
    }
    EXPECT_EQ(looked, static_cast<int>(buttons.size() + fields.size())) << page;
  }

  static varnok::test::Xvfb* xvfb_;
  static varnok::test::AccessibilityBus* bus_;
  static varnok::test::LoadedHook hook_;
  varnok::test::TempDir dir_;
  varnok::test::Background program_;
  std::vector<ForeignControl> controls_;
  HookTargetTable table_{};
};

varnok::test::Xvfb* ToolkitTest::xvfb_ = nullptr;
varnok::test::AccessibilityBus* ToolkitTest::bus_ = nullptr;
varnok::test::LoadedHook ToolkitTest::hook_;

TEST_P(ToolkitTest, PointerAndListingGiveOneIdPerControlOnEveryPage) {
  std::set<uint32_t> ids;
  for (const ForeignControl& c : controls_)
    EXPECT_TRUE(ids.insert(c.id).second) << "two controls share id " << c.id << " (" << c.roleName << " " << c.text
                                         << ")";
  const std::map<std::string, uint32_t> before = Ids();
  ExpectPointerIdsAsListed("门诊", {"挂号费", "药费", "查询"}, {0, 1});
  ShowPage("住院", "水电费");
  EXPECT_EQ(Changed(before, Ids()), "") << "the ids changed with the page shown";
  // GTK 4.8 keeps a page shown before at its old place and answers no hit
  // test over an entry: an entry on the second page is not told from the
  // first page's there (a known limit, in the guide); its buttons are.
  const bool gtk4 = std::string(GetParam().name) == "Gtk4";
  ExpectPointerIdsAsListed("住院", {"押金", "补卡费", "水电费", "打印费", "查询"}, gtk4 ? std::set<size_t>{} : std::set<size_t>{2});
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
  AtspiForeignControls reader;

  Type(fields[0], "12.53");
  Type(fields[1], "300.00");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("药费")) + " click 1"), 0);
  std::vector<varnok::test::Post> posts = WaitPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].key, 10102);
  EXPECT_EQ(reader.SiblingText(posts[0].param, fields[1].id, 255).value_or("?"), "300.00");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("挂号费")) + " click 1"), 0);
  posts = WaitPosts(2);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].key, 10101);
  EXPECT_EQ(reader.SiblingText(posts[1].param, fields[0].id, 255).value_or("?"), "12.53");
  // A field the window does not have: not found, no other field's amount.
  EXPECT_FALSE(reader.SiblingText(posts[1].param, fields[0].id ^ 0x5A5A5A5Au, 255));

  // The unwatched "查询", and a press on a watched button released beside it.
  const ForeignControl& charge = *Button("挂号费");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("查询")) + " click 1"), 0);
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " + std::to_string(charge.x + charge.width / 2) +
                " " + std::to_string(charge.y + charge.height + 60) + " mouseup 1"),
            0);

  // The other page: a group box in a scroll area, a splitter beside it.
  ShowPage("住院", "水电费");
  const std::vector<ForeignControl> shown = Fields();
  Type(shown[2], "7.05");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("押金")) + " click 1"), 0);
  posts = WaitPosts(3);
  ASSERT_EQ(posts.size(), 3u) << "the unwatched button or the drag posted";
  EXPECT_EQ(posts[2].key, 10103);
  EXPECT_EQ(reader.SiblingText(posts[2].param, fields[2].id, 255).value_or("?"), "7.05");
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("水电费")) + " click 1"), 0);
  posts = WaitPosts(4);
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[3].key, 10104);
  EXPECT_EQ(reader.SiblingText(posts[3].param, fields[2].id, 255).value_or("?"), "7.05");
  // An unwatched button there ("补卡费") posts nothing either; the program
  // itself charged every click.
  ASSERT_EQ(Xdo("mousemove " + Center(*Button("补卡费")) + " click 1"), 0);
  ASSERT_TRUE(Within(5000, [&] {
    const std::string log = varnok::test::ReadFile(dir_ / "charged.log");
    return log.find("charged 补卡费") != std::string::npos;
  }));
  EXPECT_EQ(WaitPosts(5, 300).size(), 4u);
}

TEST_P(ToolkitTest, SpaceOnAFocusedWatchedButtonInAGroupBoxPostsOnce) {
  const ForeignControl& charge = *Button("药费");
  Watch(table_[0], charge, Fields()[1], 0);
  hook_.setTarget(table_.data(), 5);
  ASSERT_NE(hook_.start(kTarget), 0);
  // Pressed, dragged off and released: focused, not pressed.
  ASSERT_EQ(Xdo("mousemove " + Center(charge) + " mousedown 1 mousemove " + std::to_string(charge.x + charge.width / 2) +
                " " + std::to_string(charge.y + charge.height + 60) + " mouseup 1"),
            0);
  ASSERT_TRUE(Within(5000, [&] {
    auto f = AtspiForeignControls().FocusedControl();
    return f && f->id == charge.id;
  })) << "no focus on the button";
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

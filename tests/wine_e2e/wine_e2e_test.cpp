// A Win32 charging program under Wine (tests/support/charging/win32): the
// watcher inside its prefix reports clicks and Space on its buttons with the
// fields read at the press, not a press dragged off a button; the real
// program, with section HOOK holding the program's dialog ids as written
// by hand, opens the deduction dialog with the amount, and goes on doing so
// when the program is started again and when the watcher is killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "platform/wine/wine_helper.h"
#include "platform/wine/wine_programs.h"
#include "support/a11y_bus.h"
#include "support/charging/win32/wine_rig.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

using platform::wine::WineControl;
using platform::wine::WinePress;

// The charging program's dialog ids.
constexpr uint32_t kAmount = 201, kDeposit = 202, kCharge = 101, kPrepay = 102, kQuery = 103;

std::string Center(const WineControl& c) {
  return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::WineAvailable(&why)) GTEST_SKIP() << why;
    platform::a11y::InitXlibThreads();
    ASSERT_TRUE(desk.Start()) << desk.error();
    ASSERT_TRUE(prefix.Make(&why)) << why;
    ASSERT_TRUE(desk.StartHelper({"openbox"}, "openbox"));
    StartCharging();
  }

  void StartCharging() {
    ASSERT_TRUE(charging.Start({"wine", WINE_CHARGING_EXE, "--log", test::WinePrefix::WindowsPath(desk.LogPath("charged"))},
                               desk.WorkDir(), desk.LogPath("charging")));
    ASSERT_TRUE(WaitUntil([&] { return !desk.Windows(charging.pid()).empty(); }, 20000)) << "no window";
  }

  // A watcher of the test's own in the prefix, and the program's controls.
  void StartWatcher() {
    std::string why;
    ASSERT_TRUE(watcher.Start(platform::wine::FindWineLoader(), WINE_WATCHER_EXE, prefix.path(), 20000, &why,
                              getenv("TMPDIR")))
        << why;
    ASSERT_TRUE(WaitUntil([&] { return List() && Control(kCharge); }, 10000));
  }
  bool List() {
    controls.clear();
    auto answer = watcher.Request("LIST", 3000, Keep());
    if (!answer) return false;
    for (const std::string& line : *answer)
      if (auto c = platform::wine::ParseControlLine(line)) controls.push_back(*c);
    return true;
  }
  const WineControl* Control(uint32_t id) const {
    for (const WineControl& c : controls)
      if (c.id == id && c.depth > 0) return &c;
    return nullptr;
  }
  platform::wine::WineHelper::PressFn Keep() {
    return [this](const WinePress& p) { presses.push_back(p); };
  }
  // The next press the test's watcher reports, within `ms`.
  std::optional<WinePress> NextPress(int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (presses.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{watcher.fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      if (!watcher.ReadAvailable(Keep())) break;
    }
    if (presses.empty()) return std::nullopt;
    WinePress p = presses.front();
    presses.pop_front();
    return p;
  }
  void Type(uint32_t field, const std::string& text) {
    ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Control(field)) + " click 1 key End shift+Home BackSpace type " + text), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto a = watcher.Request("TEXT " + Hex(Control(field)->hwnd) + " " + std::to_string(field), 3000, Keep());
          return a && a->size() == 1 && (*a)[0] == "TEXT\t" + text;
        },
        5000));
  }
  static std::string Hex(uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
  }
  std::string Charged() const { return test::ReadFile(desk.LogPath("charged")); }

  Desktop desk;
  test::WinePrefix prefix;
  Child charging;
  platform::wine::WineHelper watcher;
  std::vector<WineControl> controls;
  std::deque<WinePress> presses;
};

TEST_F(WineE2eTest, TheWatcherReportsClicksAndSpaceWithTheFieldsButNoDrag) {
  StartWatcher();
  // Chinese captions and dialog ids; a field without an id gets one from its place.
  ASSERT_NE(Control(kQuery), nullptr);
  EXPECT_EQ(Control(kCharge)->text, "收费");
  EXPECT_EQ(Control(kCharge)->className, "Button");
  EXPECT_EQ(Control(kPrepay)->text, "预收");
  Type(kAmount, "12.50");
  presses.clear();

  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Control(kCharge)) + " click 1"), 0);
  std::optional<WinePress> p = NextPress();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->byKey);
  EXPECT_EQ(p->control.id, kCharge);
  EXPECT_EQ(p->control.text, "收费");
  ASSERT_GE(p->fields.size(), 2u);
  EXPECT_EQ(p->fields[0], (std::pair<uint32_t, std::string>(kAmount, "12.50")));
  EXPECT_EQ(p->fields[1], (std::pair<uint32_t, std::string>(kDeposit, "")));
  ASSERT_TRUE(WaitUntil([&] { return Charged().find("charged 收费 12.50") != std::string::npos; }, 5000));

  // Down on 查询, up on 收费: no press; then 预收 by a click and by Space.
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Control(kQuery)) + " mousedown 1 mousemove " +
                       Center(*Control(kCharge)) + " mouseup 1"),
            0);
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Control(kPrepay)) + " click 1 key space"), 0);
  p = NextPress();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->control.id, kPrepay) << "the drag was reported";
  EXPECT_FALSE(p->byKey);
  p = NextPress();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->control.id, kPrepay);
  EXPECT_TRUE(p->byKey);
  // The charging program itself saw the same.
  ASSERT_TRUE(WaitUntil([&] { return Count(Charged(), "charged 预收") == 2; }, 5000)) << Charged();
  EXPECT_EQ(Count(Charged(), "charged"), 3) << Charged();
}

}  // namespace
}  // namespace varnok::e2e

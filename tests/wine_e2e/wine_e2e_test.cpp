// A Win32 charging program under Wine (tests/support/charging/win32): the
// watcher inside its prefix reports clicks and Space on its buttons with the
// fields read at the press, not a press dragged off a button; the real
// program, with section HOOK holding the program's dialog ids as written
// by hand, opens the deduction dialog with the amount, never for a button
// it does not watch, and goes on doing so when the program is started again
// and when the watcher is killed. Without Wine, without the program's
// prefix or without the watcher program, monitoring says so once in the log
// and in the tip, and the rest of the program works.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "platform/wine/wine_controls.h"
#include "platform/wine/wine_helper.h"
#include "platform/wine/wine_programs.h"
#include "support/a11y_bus.h"
#include "support/charging/win32/wine_rig.h"
#include "support/recording_foreign_controls.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

using platform::wine::WineControl;
using platform::wine::WinePress;

// The charging program's dialog ids.
constexpr uint32_t kAmount = 201, kDeposit = 202, kCharge = 101, kPrepay = 102, kQuery = 103;
// What the run log says of each watcher the program starts in a prefix.
constexpr const char* kStarted = "的监视程序已启动";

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
    ASSERT_TRUE(test::PollUntil([&] { return !desk.Windows(charging.pid()).empty(); }, 20000)) << "no window";
  }

  // The accessibility bus, with Qt programs on it: the deduction dialog's
  // amount and the tip strip are looked at there.
  void StartBus() {
    ASSERT_TRUE(bus.Start()) << bus.error();
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  }
  // The test's watcher, and the program with the hand-written settings
  // once its own watcher in the prefix has started.
  void StartVarnokWatching() {
    StartWatcher();
    WriteSettings();
    ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
    ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), kStarted) == 1; }, 20000)) << RunLog();
  }
  // A watcher of the test's own in the prefix, and the program's controls.
  void StartWatcher() {
    std::string why;
    ASSERT_TRUE(watcher.Start(platform::wine::FindWineLoader(), WINE_WATCHER_EXE, prefix.path(), 20000, &why,
                              getenv("TMPDIR")))
        << why;
    ASSERT_TRUE(test::PollUntil([&] { return List() && Control(kCharge); }, 10000));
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
    ASSERT_TRUE(test::PollUntil(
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
  // The run log, in UTF-8.
  std::string RunLog() const {
    std::string text;
    platform::FromCodePage(test::ReadFile(desk.WorkDir() + "/Log/RidoZERA.log"), text);
    return text;
  }
  // Settings with section HOOK as an administrator writes it from the
  // program's dialog ids: 收费 charges field 201, 预收 field 202. A card's
  // staff number is typed, with output on from the start.
  void WriteSettings(const std::string& library = KEYHOOK_PATH) {
    desk.WriteIni({{"AUTOINPUT",
                    {{"USEHOOK", "true"},
                     {"AutoHook", "1"},
                     {"IDXComm", "0"},
                     {"TimeSpan", "500"},
                     {"AutoStartInput", "1"},
                     {"IDType", "1"},
                     {"DBConfirm", "0"}}},
                   {"SysMode", {{"KeyHookLibrary", library}, {"WebServiceLibrary", "-"}}},
                   {"HOOK",
                    {{"Edit0", "201"},
                     {"ButtonID0", "101"},
                     {"Button0", "收费"},
                     {"Edit1", "202"},
                     {"ButtonID1", "102"},
                     {"Button1", "预收"}}}});
  }
  // The amount field of the program's deduction dialog, when it is shown.
  std::optional<std::string> DialogAmount() {
    std::optional<int> dialogWindow;
    for (const auto& c : platform::a11y::AtspiForeignControls().ListControls(desk.Varnok().pid())) {
      if (c.depth == 0) dialogWindow = c.text == "自动扣款" && c.width > 0 ? std::optional<int>(c.window) : std::nullopt;
      if (dialogWindow && c.window == *dialogWindow && (c.role == 61 || c.role == 79)) return c.text;
    }
    return std::nullopt;
  }
  // A problem of the Wine watching in the run log once, while the monitor
  // itself started and the program runs on.
  void ExpectSaidOnceAndRunning(const std::string& said) {
    EXPECT_TRUE(desk.Varnok().Running());
    EXPECT_EQ(RunLog().find("自动扣款监控未能启动"), std::string::npos) << RunLog();
    EXPECT_EQ(Count(RunLog(), said), 1) << RunLog();
  }
  // Whether the tip strip shows a text that holds `what`, within `ms` (the
  // strip shows a text for 3 s).
  bool TipShows(const std::string& what, int ms = 20000) {
    return test::PollUntil(
        [&] {
          for (const auto& c : platform::a11y::AtspiForeignControls().ListControls(desk.Varnok().pid()))
            if (c.depth > 0 && c.text.find(what) != std::string::npos) return true;
          return false;
        },
        ms);
  }
  // Starts the program with a PATH that has everything of this process's
  // but Wine's commands (links in `commands`, kept while it runs).
  bool StartVarnokWithoutWine(const test::TempDir& commands) {
    const std::string path = getenv("PATH");
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename();
        if (name.rfind("wine", 0) != 0) std::filesystem::create_symlink(e.path(), commands / name, ec);
      }
    }
    setenv("PATH", commands.str().c_str(), 1);
    const bool started = desk.StartVarnok();
    setenv("PATH", path.c_str(), 1);
    return started;
  }
  // The rest of the program at work: a card on the reader is typed into the
  // text window.
  void ExpectACardTyped() {
    ASSERT_TRUE(desk.FocusTarget());
    ASSERT_TRUE(desk.PutCard("1001-normal.card"));
    EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, 20000)) << "typed: \"" << desk.Typed() << "\"";
  }
  // The settings dialog opens from the floating window's menu, and closes.
  void ExpectTheSettingsOpen() {
    ASSERT_EQ(desk.Shell("xdotool windowraise " + desk.MainWindow()), 0);
    // The menu is a window that was not there (the tip strip may go meanwhile).
    const std::vector<std::string> before = desk.Windows(desk.Varnok().pid());
    ASSERT_EQ(desk.Shell("xdotool mousemove --window " + desk.MainWindow() + " 24 24 click 3"), 0);
    ASSERT_TRUE(test::PollUntil(
        [&] {
          for (const std::string& w : desk.Windows(desk.Varnok().pid()))
            if (std::find(before.begin(), before.end(), w) == before.end()) return true;
          return false;
        },
        5000))
        << "no menu";
    desk.MenuKeys("Up Up Up Return");  // from the bottom: 退出 关于 设置选项
    std::string settings;
    ASSERT_TRUE(test::PollUntil([&] { return !(settings = WindowNamed("参数设置")).empty(); }, 10000))
        << "no settings dialog";
    ASSERT_TRUE(desk.Focus(settings));
    ASSERT_EQ(desk.Shell("xdotool key Escape"), 0);
    EXPECT_TRUE(test::PollUntil([&] { return WindowNamed("参数设置").empty(); }, 10000)) << "the settings dialog stays";
  }
  std::string WindowNamed(const std::string& prefix) {
    for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
      std::string title;
      desk.Shell("xdotool getwindowname " + w, &title);
      if (title.rfind(prefix, 0) == 0) return w;
    }
    return {};
  }
  // Presses a button of the charging program; the amount the dialog comes
  // up with, and the dialog closed again.
  std::string ChargeAndClose(uint32_t button) {
    const int before = Count(Charged(), "charged");
    EXPECT_EQ(desk.Shell("xdotool mousemove " + Center(*Control(button)) + " click 1"), 0);
    std::optional<std::string> amount;
    EXPECT_TRUE(test::PollUntil([&] { return (amount = DialogAmount()).has_value(); }, 10000))
        << "no deduction dialog; the program said: " << test::ReadFile(desk.LogPath("varnok"));
    EXPECT_TRUE(test::PollUntil([&] { return Count(Charged(), "charged") == before + 1; }, 5000));
    desk.Shell("xdotool key Escape");
    EXPECT_TRUE(test::PollUntil([&] { return !DialogAmount(); }, 5000)) << "the dialog stays";
    return amount.value_or("?");
  }
  // The watcher the program started (its child), 0 when there is none.
  pid_t VarnoksWatcher() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const pid_t pid = std::stoi(name);
      std::string program;
      if (!platform::wine::IsWineProcess(pid, nullptr, &program) || program != "varnok-winwatch.exe") continue;
      std::string stat = test::ReadFile(e.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == desk.Varnok().pid())
        return pid;
    }
    return 0;
  }

  Desktop desk;
  test::AccessibilityBus bus;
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
  ASSERT_TRUE(test::PollUntil([&] { return Charged().find("charged 收费 12.50") != std::string::npos; }, 5000));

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
  ASSERT_TRUE(test::PollUntil([&] { return Count(Charged(), "charged 预收") == 2; }, 5000)) << Charged();
  EXPECT_EQ(Count(Charged(), "charged"), 3) << Charged();
}

TEST_F(WineE2eTest, TheListerGivesTheDialogIdsByProgramAndByPoint) {
  ASSERT_TRUE(bus.Start()) << bus.error();
  StartWatcher();
  std::string listing;
  ASSERT_EQ(desk.Shell(std::string(CONTROLS_TOOL) + " --pid " + std::to_string(charging.pid()), &listing), 0);
  const std::string pid = "pid " + std::to_string(charging.pid());
  EXPECT_NE(listing.find("收费台"), std::string::npos) << listing;
  for (const auto& [id, text] : std::vector<std::pair<uint32_t, std::string>>{
           {kCharge, "\"收费\""}, {kPrepay, "\"预收\""}, {kQuery, "\"查询\""}, {kAmount, "Edit"}}) {
    const size_t line = listing.find(std::to_string(id) + "  " + pid);
    ASSERT_NE(line, std::string::npos) << id << "\n" << listing;
    EXPECT_NE(listing.substr(line, listing.find('\n', line) - line).find(text), std::string::npos) << listing;
  }
  // The same id at the button's place; the whole listing names it too.
  std::string at;
  const WineControl& charge = *Control(kCharge);
  ASSERT_EQ(desk.Shell(std::string(CONTROLS_TOOL) + " --at " + std::to_string(charge.x + 5) + "," +
                           std::to_string(charge.y + 5),
                       &at),
            0);
  EXPECT_EQ(at.substr(at.find_first_not_of(' ')).rfind(std::to_string(kCharge) + "  " + pid, 0), 0u) << at;
  EXPECT_NE(at.find("收费"), std::string::npos) << at;
  std::string all;
  ASSERT_EQ(desk.Shell(std::string(CONTROLS_TOOL), &all), 0);
  EXPECT_NE(all.find(at), std::string::npos) << all;

  // The settings dialog's pick: what the bus does not find, the Wine
  // program's watcher does, with the same id; the bare window is no control.
  platform::RecordingForeignControls onBus;
  platform::wine::WineAwareControls pick(&onBus, WINE_WATCHER_EXE);
  ASSERT_TRUE(test::PollUntil([&] { return pick.Watching() == 1; }, 20000));
  std::optional<platform::ForeignControl> picked = pick.ControlAt(charge.x + 5, charge.y + 5);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->id, kCharge);
  EXPECT_EQ(picked->text, "收费");
  EXPECT_EQ(picked->pid, charging.pid());
  const WineControl& field = *Control(kDeposit);
  picked = pick.ControlAt(field.x + 3, field.y + 3);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->id, kDeposit);
  EXPECT_FALSE(pick.ControlAt(charge.x + charge.width + 20, charge.y - 5)) << "the window itself";
}

TEST_F(WineE2eTest, HandWrittenDialogIdsOpenTheDialogWithTheAmountAfterRestartsToo) {
  StartBus();
  StartVarnokWatching();
  const std::string started = kStarted;
  EXPECT_EQ(RunLog().find("自动扣款监控未能启动"), std::string::npos) << RunLog();

  Type(kAmount, "12.50");
  EXPECT_EQ(ChargeAndClose(kCharge), "12.50");
  // 预收 charges its own field, empty now: never the other one's amount.
  EXPECT_EQ(ChargeAndClose(kPrepay), "");

  // The watcher killed: started again, and watching as before.
  const pid_t first = VarnoksWatcher();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), started) == 2; }, 20000)) << RunLog();
  Type(kDeposit, "7.05");
  EXPECT_EQ(ChargeAndClose(kPrepay), "7.05");

  // The charging program ended and started again.
  charging.Stop();
  ASSERT_TRUE(test::PollUntil([&] { return RunLog().find("已没有程序") != std::string::npos; }, 10000)) << RunLog();
  StartCharging();
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), started) == 3; }, 20000)) << RunLog();
  ASSERT_TRUE(test::PollUntil([&] { return List() && Control(kCharge); }, 10000));
  Type(kAmount, "3.00");
  EXPECT_EQ(ChargeAndClose(kCharge), "3.00");
  EXPECT_TRUE(desk.Varnok().Running());
}

TEST_F(WineE2eTest, WithoutTheWatcherProgramMonitoringSaysSoOnceAndTheRestWorks) {
  ASSERT_TRUE(bus.Start()) << bus.error();
  // The hook library alone in a folder, without varnok-winwatch.exe beside it.
  test::TempDir lib;
  std::filesystem::copy_file(KEYHOOK_PATH, lib / "libKeyHook.so");
  WriteSettings((lib / "libKeyHook.so").string());
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  const std::string said = "没有找到 varnok-winwatch.exe";
  ASSERT_TRUE(test::PollUntil([&] { return RunLog().find(said) != std::string::npos; }, 20000)) << RunLog();
  // The charging program started again is the same problem: not said again.
  charging.Stop();
  StartCharging();
  const int windows = static_cast<int>(desk.Windows(desk.Varnok().pid()).size());
  EXPECT_GT(windows, 0);
  ExpectSaidOnceAndRunning(said);
}

TEST_F(WineE2eTest, AnUnwatchedButtonNeverOpensTheDialog) {
  StartBus();
  StartVarnokWatching();
  Type(kAmount, "12.50");
  // 查询 (no entry) clicked and pressed with Space, and a press that goes
  // down on the watched 收费 and up on 查询.
  const std::string query = Center(*Control(kQuery)), charge = Center(*Control(kCharge));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + query + " click 1 key space mousemove " + charge +
                       " mousedown 1 mousemove " + query + " mouseup 1"),
            0);
  ASSERT_TRUE(test::PollUntil([&] { return Count(Charged(), "charged 查询") == 2; }, 5000)) << Charged();
  // Time for the program to have seen them: the other field is typed.
  Type(kDeposit, "7.05");
  EXPECT_FALSE(DialogAmount()) << "an unwatched press opened the dialog";
  // A watched press after them still opens it, with its own amount.
  EXPECT_EQ(ChargeAndClose(kCharge), "12.50");
  EXPECT_FALSE(DialogAmount());
  EXPECT_EQ(Count(Charged(), "charged"), 3) << Charged();
}

TEST_F(WineE2eTest, WithoutWineMonitoringSaysSoOnceAndCardsAreStillTyped) {
  StartBus();
  WriteSettings();
  ASSERT_TRUE(desk.StartTarget());
  // No wine for the program; the charging program runs under the test's.
  test::TempDir commands;
  ASSERT_TRUE(StartVarnokWithoutWine(commands)) << "see " << desk.LogPath("varnok");
  const std::string said = "不能监视：没有安装 Wine";
  EXPECT_TRUE(TipShows(said)) << RunLog();
  ASSERT_TRUE(test::PollUntil([&] { return RunLog().find(said) != std::string::npos; }, 20000)) << RunLog();
  // The charging program started again is the same problem: not said again.
  charging.Stop();
  StartCharging();
  ExpectTheSettingsOpen();
  ExpectACardTyped();
  ExpectSaidOnceAndRunning(said);
}

TEST_F(WineE2eTest, AWatcherThatCouldNotStartIsStartedAgainOnceItCan) {
  StartBus();
  StartWatcher();
  WriteSettings();
  // A loader that fails the first time it is run (a prefix's server busy
  // with the end of the last watcher, say), and works after.
  test::TempDir commands;
  const std::string real = platform::wine::FindWineLoader();
  ASSERT_FALSE(real.empty());
  const std::string mark = (commands / "failed-once").string();
  {
    std::ofstream script(commands / "wine64");
    script << "#!/bin/sh\nif [ ! -e '" << mark << "' ]; then : > '" << mark << "'; exit 1; fi\nexec '" << real
           << "' \"$@\"\n";
  }
  std::filesystem::permissions(commands / "wine64", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH");
  setenv("PATH", (commands.str() + ":" + path).c_str(), 1);
  const bool started = desk.StartVarnok();
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), kStarted) == 1; }, 20000)) << RunLog();
  EXPECT_NE(RunLog().find("不能监视：监视程序启动不了"), std::string::npos) << RunLog();
  Type(kAmount, "12.50");
  EXPECT_EQ(ChargeAndClose(kCharge), "12.50");
}

TEST_F(WineE2eTest, APrefixThatIsGoneIsSaidOnceAndTheRestWorks) {
  StartBus();
  // The charging program names its prefix through a link that is gone when
  // the program looks: WINEPREFIX points at nothing.
  charging.Stop();
  test::TempDir links;
  const std::string gone = (links / "prefix").string();
  std::filesystem::create_directory_symlink(prefix.path(), gone);
  setenv("WINEPREFIX", gone.c_str(), 1);
  StartCharging();
  setenv("WINEPREFIX", prefix.path().c_str(), 1);
  std::filesystem::remove(gone);
  WriteSettings();
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  const std::string said = "不能监视：Wine 前缀 " + gone + " 不存在";
  EXPECT_TRUE(TipShows(said)) << RunLog();
  ASSERT_TRUE(test::PollUntil([&] { return RunLog().find(said) != std::string::npos; }, 20000)) << RunLog();
  ExpectTheSettingsOpen();
  ExpectACardTyped();
  ExpectSaidOnceAndRunning(said);
}

}  // namespace
}  // namespace varnok::e2e

// The real program on a private X server: one copy per user, the tray icon's
// right-button release, and Exit writing MinMain.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/poll_until.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using namespace varnok;

struct Geometry {
  long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// A child process, killed when the object goes if it still runs.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(Child&& o) noexcept : pid_(o.pid_), status_(o.status_), done_(o.done_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(status_, o.status_);
    std::swap(done_, o.done_);
    return *this;
  }

  bool Running() {
    if (pid_ <= 0 || done_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    return !done_;
  }
  // True when the child has ended within `ms`.
  bool WaitExit(int ms) {
    return test::PollUntil([&] { return !Running(); }, ms, 20);
  }
  int ExitCode() const { return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start()) << x_.error();
    test::WriteFile(sys_ / "ZaviVU.Ini", "[SysMode]\nKeyHookLibrary=-\nWebServiceLibrary=-\n[AUTOINPUT]\n" + extra_);
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
  }

  Child StartProgram() {
    return Child({VARNOK_PROGRAM_PATH},
                 {"DISPLAY=" + x_.display(), "VARNOK_SYSTEM_DIR=" + sys_.str(), "XDG_RUNTIME_DIR=" + runtime_.str(),
                  "QT_QPA_PLATFORM=xcb"},
                 cwd_.str());
  }

  std::string Run(const std::string& command) {
    std::string out;
    test::RunWithDisplay(x_.display(), command + " 2>/dev/null", &out);
    return out;
  }

  // The program's visible windows, but for the tip strip (246 x 17), which
  // comes and goes by itself (the reader's state is told at start).
  std::vector<Geometry> Windows() {
    std::vector<Geometry> result;
    std::istringstream ids(Run("xdotool search --onlyvisible --class varnok"));
    long id;
    while (ids >> id) {
      Geometry g;
      g.id = id;
      std::istringstream shell(Run("xdotool getwindowgeometry --shell " + std::to_string(id)));
      std::string line;
      while (std::getline(shell, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq);
        const int v = std::atoi(line.c_str() + eq + 1);
        if (k == "X") g.x = v;
        if (k == "Y") g.y = v;
        if (k == "WIDTH") g.w = v;
        if (k == "HEIGHT") g.h = v;
      }
      if (g.w == 246 && g.h == 17) continue;
      result.push_back(g);
    }
    return result;
  }
  bool FindWindow(int w, int h, Geometry* out = nullptr) {
    for (const auto& g : Windows())
      if (g.w == w && g.h == h) {
        if (out) *out = g;
        return true;
      }
    return false;
  }
  // A visible window of ours larger than the tray icon and other than the
  // main window and the one-line tip strip (which says the reader is
  // missing here): the popup menu or a box.
  bool OtherWindowShown() {
    for (const auto& g : Windows())
      if (!(g.w == 50 && g.h == 50) && g.w > 60 && g.h > 24) return true;
    return false;
  }

  std::string Ini() { return test::ReadFile(sys_ / "ZaviVU.Ini"); }

  // Exit through the popup of the floating window, by keyboard.
  void ExitThroughTheWindowMenu(const Geometry& main) {
    Run("xdotool mousemove " + std::to_string(main.x + 25) + " " + std::to_string(main.y + 25) + " click 3");
    ASSERT_TRUE(test::PollUntil([&] { return OtherWindowShown(); }, 10000));
    Run("xdotool key Up");  // from no selection to the last item, Exit
    Run("xdotool key Return");
  }

  std::string extra_;
  test::Xvfb x_;
  test::TempDir sys_, cwd_, runtime_;
};

TEST_F(ProgramTest, SecondCopyIsRefusedAndTheFirstRunsOn) {
  Child first = StartProgram();
  Geometry main;
  ASSERT_TRUE(test::PollUntil([&] { return FindWindow(50, 50, &main); }, 20000));

  Child second = StartProgram();
  // The second copy shows its box and waits for it.
  ASSERT_TRUE(test::PollUntil([&] { return OtherWindowShown(); }, 20000));
  EXPECT_TRUE(second.Running());
  Run("xdotool key Return");
  ASSERT_TRUE(second.WaitExit(20000));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(FindWindow(50, 50));
  EXPECT_EQ(Ini().find("MinMain"), std::string::npos);  // the second copy wrote nothing

  ExitThroughTheWindowMenu(main);
  ASSERT_TRUE(first.WaitExit(20000));
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_NE(Ini().find("MinMain="), std::string::npos);
  EXPECT_EQ(Ini().find("MinMain=TRUE"), std::string::npos);

  // The lock went with the first copy: a new one starts normally.
  Child third = StartProgram();
  EXPECT_TRUE(test::PollUntil([&] { return FindWindow(50, 50); }, 20000));
}

class HiddenStartTest : public ProgramTest {
 protected:
  HiddenStartTest() { extra_ = "MinMain=TRUE\n"; }
};

TEST_F(HiddenStartTest, WithoutATrayTheWindowStaysShown) {
  Child program = StartProgram();
  Geometry main;
  ASSERT_TRUE(test::PollUntil([&] { return FindWindow(50, 50, &main); }, 20000));
  ExitThroughTheWindowMenu(main);
  ASSERT_TRUE(program.WaitExit(20000));
  // The operator's choice survives a session that had no tray.
  EXPECT_NE(Ini().find("MinMain=TRUE"), std::string::npos) << Ini();
}

// A session that starts its panel after the program: the icon appears in
// the tray and the window goes there.
TEST_F(HiddenStartTest, ATrayStartedLaterTakesTheIcon) {
  if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  Child program = StartProgram();
  ASSERT_TRUE(test::PollUntil([&] { return FindWindow(50, 50); }, 20000));
  Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height",
              "24"},
             {"DISPLAY=" + x_.display()}, cwd_.str());
  // Only the tray icon is a window of ours then.
  EXPECT_TRUE(test::PollUntil(
      [&] {
        auto w = Windows();
        return w.size() == 1 && w[0].w < 50;
      },
      20000));
}

TEST_F(HiddenStartTest, TrayIconOpensTheMenuOnTheRightButtonReleaseOnly) {
  if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height",
              "24"},
             {"DISPLAY=" + x_.display()}, cwd_.str());
  Child program = StartProgram();
  // Hidden: only the tray icon is a window of ours, once the tray has
  // taken it in (its parent is no longer the root window) and placed it in
  // its strip (the top 24 pixels).
  Geometry icon;
  ASSERT_TRUE(test::PollUntil(
      [&] {
        auto w = Windows();
        if (w.size() != 1 || w[0].w >= 50 || w[0].y < 0 || w[0].y + w[0].h > 24) return false;
        const std::string tree = Run("xwininfo -tree -id " + std::to_string(w[0].id));
        const size_t parent = tree.find("Parent window id:");
        if (parent == std::string::npos || tree.find("(the root window)", parent) < tree.find('\n', parent))
          return false;
        icon = w[0];
        return true;
      },
      20000));
  const std::string at = std::to_string(icon.x + icon.w / 2) + " " + std::to_string(icon.y + icon.h / 2);

  // Left clicks and double clicks do nothing.
  Run("xdotool mousemove " + at + " click 1");
  Run("xdotool mousemove " + at + " click --repeat 2 --delay 80 1");
  test::HoldsFor([&] { return !OtherWindowShown(); }, 700);
  EXPECT_FALSE(OtherWindowShown());
  // The press alone opens nothing; the release opens the menu.
  Run("xdotool mousemove " + at + " mousedown 3");
  test::HoldsFor([&] { return !OtherWindowShown(); }, 700);
  EXPECT_FALSE(OtherWindowShown());
  Run("xdotool mouseup 3");
  ASSERT_TRUE(test::PollUntil([&] { return OtherWindowShown(); }, 10000));

  // Second item: show the window again.
  Run("xdotool key Down Down Return");
  Geometry main;
  ASSERT_TRUE(test::PollUntil([&] { return FindWindow(50, 50, &main); }, 10000));
  EXPECT_TRUE(test::PollUntil([&] { return Windows().size() == 1; }, 10000));  // the icon has gone
  ExitThroughTheWindowMenu(main);
  ASSERT_TRUE(program.WaitExit(20000));
  EXPECT_EQ(Ini().find("MinMain=TRUE"), std::string::npos);
}

TEST_F(ProgramTest, WindowNeverTakesTheFocusFromTheProgramBeingTypedInto) {
  if (std::system("command -v openbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "openbox is not installed";
  Child wm({"openbox"}, {"DISPLAY=" + x_.display()}, cwd_.str());
  // The window manager is up once it has announced itself on the root window.
  ASSERT_TRUE(test::PollUntil(
      [&] { return Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 20000));
  const std::string out = (cwd_ / "typed.txt").string();
  Child target({VARNOK_TYPING_TARGET_PATH, "--out", out, "--title", "TypingTarget"}, {"DISPLAY=" + x_.display()},
               cwd_.str());
  std::string wid;
  ASSERT_TRUE(test::PollUntil(
      [&] {
        std::istringstream ids(Run("xdotool search --onlyvisible --name TypingTarget"));
        return static_cast<bool>(ids >> wid);
      },
      20000));
  Run("xdotool windowactivate --sync " + wid);
  auto active = [&] {
    std::string a = Run("xdotool getactivewindow");
    while (!a.empty() && (a.back() == '\n' || a.back() == ' ')) a.pop_back();
    return a;
  };
  ASSERT_TRUE(test::PollUntil([&] { return active() == wid; }, 10000));

  Child program = StartProgram();
  Geometry main;
  ASSERT_TRUE(test::PollUntil([&] { return FindWindow(50, 50, &main); }, 20000));
  test::HoldsFor([&] { return active() == wid; }, 500);
  EXPECT_EQ(active(), wid);
  // Even a click on the floating window leaves the focus where it was.
  Run("xdotool mousemove " + std::to_string(main.x + 25) + " " + std::to_string(main.y + 25) + " click 1");
  test::HoldsFor([&] { return active() == wid; }, 500);
  EXPECT_EQ(active(), wid);
  Run("xdotool type --delay 20 ok1");
  EXPECT_TRUE(test::PollUntil([&] { return test::ReadFile(out) == "ok1"; }, 10000)) << test::ReadFile(out);
}

}  // namespace

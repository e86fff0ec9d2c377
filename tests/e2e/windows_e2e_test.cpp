// The running program under a window manager (openbox): our own windows
// never hide our own windows. Boxes and dialogs come above the floating
// window, as the window manager's stacking list says; the information window
// goes beside the floating window rather than over it; and the reader's
// state reaches the screen and the log once per change.
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

constexpr int kWithinMs = 20000;
constexpr const char* kPickAbout = "Up Up Return";  // from the bottom: 退出 关于
constexpr int kFloatingSize = 50;

class E2eWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "1"},
                     {"IDXComm", "0"},
                     {"SHOW", "true"},
                     {"LEFT", "0"},
                     {"UP", "0"},
                     {"DBConfirm", "0"}}},
                   {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}}}});
    ASSERT_TRUE(desk.StartWindowManager()) << "openbox did not come up";
  }

  // Starts the program with the pointer at (x, y): the floating window opens
  // centred there.
  void StartAt(int x, int y) {
    desk.Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
  }

  QRect Rect(const std::string& window) const {
    int x = 0, y = 0, w = 0, h = 0;
    if (!desk.Geometry(window, x, y, w, h)) return {};
    return QRect(x, y, w, h);
  }

  // The managed windows, bottom to top, as the window manager stacks them.
  std::vector<std::string> Stacking() const {
    std::string out;
    desk.Shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null", &out);
    std::vector<std::string> ids;
    const auto hash = out.find('#');
    if (hash == std::string::npos) return ids;
    std::string list = out.substr(hash + 1);
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream in(list);
    std::string hex;
    while (in >> hex) ids.push_back(std::to_string(std::strtoul(hex.c_str(), nullptr, 16)));
    return ids;
  }
  int Rank(const std::string& window) const {
    const auto ids = Stacking();
    const auto at = std::find(ids.begin(), ids.end(), window);
    return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
  }

  // A visible window of `pid` other than the floating window, once there.
  std::string WaitOtherWindow(pid_t pid, const std::function<bool(const QRect&)>& fits = {}) {
    std::string found;
    test::PollUntil(
        [&] {
          for (const std::string& w : desk.Windows(pid))
            if (w != desk.MainWindow() && (!fits || fits(Rect(w)))) {
              found = w;
              return true;
            }
          return false;
        },
        kWithinMs);
    return found;
  }

  std::string RunLog() const { return test::ReadRunLog(desk.WorkDir()); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  Desktop desk;
};

TEST_F(E2eWindowsTest, TheAboutBoxAndTheAlreadyRunningBoxAreAboveTheFloatingWindow) {
  // In the middle of the screen, where the boxes open.
  StartAt(desk.width() / 2, desk.height() / 2);
  // Over the floating window and above it in the stacking order; then
  // answered with Enter.
  const auto aboveThenAnswered = [&](const std::string& window) {
    ASSERT_TRUE(Rect(window).intersects(Rect(desk.MainWindow())));
    EXPECT_TRUE(
        test::PollUntil([&] { return Rank(window) > Rank(desk.MainWindow()) && Rank(desk.MainWindow()) >= 0; }, 5000))
        << "window " << Rank(window) << ", floating window " << Rank(desk.MainWindow());
    ASSERT_TRUE(desk.Focus(window));
    desk.Shell("xdotool key Return");
  };
  ASSERT_TRUE(desk.OpenMenuFromWindow());
  desk.MenuKeys(kPickAbout);
  const std::string about = WaitOtherWindow(desk.Varnok().pid(), [](const QRect& r) { return r.width() > 100; });
  ASSERT_FALSE(about.empty()) << "no About box";
  aboveThenAnswered(about);
  ASSERT_TRUE(test::PollUntil([&] { return !desk.IsViewable(about); }, 10000));

  Child second;
  ASSERT_TRUE(second.Start({VARNOK_EXE}, desk.WorkDir(), desk.LogPath("second")));
  const std::string box = desk.FirstWindow(second.pid(), kWithinMs);
  ASSERT_FALSE(box.empty()) << "the second copy showed no box";
  aboveThenAnswered(box);
  EXPECT_TRUE(second.WaitExit(10000));
}

TEST_F(E2eWindowsTest, TheInformationWindowGoesBesideTheFloatingWindowInTheCorner) {
  // The floating window in the bottom-right corner, where the information
  // window goes with LEFT and UP at 0.
  StartAt(desk.width() - kFloatingSize / 2 - 5, desk.height() - kFloatingSize / 2 - 5);
  const QRect floating = Rect(desk.MainWindow());
  ASSERT_TRUE(floating.intersects(QRect(desk.width() - 254, desk.height() - 138, 254, 138))) << floating.x();
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  const std::string info =
      WaitOtherWindow(desk.Varnok().pid(), [](const QRect& r) { return r.width() == 254 && r.height() == 138; });
  ASSERT_FALSE(info.empty()) << "no information window";
  const QRect r = Rect(info);
  EXPECT_FALSE(r.intersects(floating)) << r.x() << "," << r.y() << " vs " << floating.x() << "," << floating.y()
                                       << "\n" << test::ReadFile(desk.LogPath("varnok"));
  EXPECT_TRUE(QRect(0, 0, desk.width(), desk.height()).contains(r));
  EXPECT_TRUE(desk.IsViewable(desk.MainWindow()));
  // The floating window is still the one a right click there reaches.
  EXPECT_TRUE(desk.OpenMenuFromWindow());
  desk.Shell("xdotool key Escape");
}

TEST_F(E2eWindowsTest, AnUnpluggedReaderIsShownAndLoggedOnceUntilItIsBack) {
  StartAt(100, 100);
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), "|11|读卡器已连接") == 1; }, kWithinMs)) << RunLog();
  ASSERT_EQ(desk.Shell(std::string(CARD_TOOL) + " unplug --reader 0 >/dev/null 2>&1"), 0);
  // The tip strip at the bottom right says so.
  const auto isTip = [](const QRect& r) { return r.width() == 246 && r.height() == 17; };
  const std::string tip = WaitOtherWindow(desk.Varnok().pid(), isTip);
  ASSERT_FALSE(tip.empty()) << "no tip";
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), "读卡器未连接或已断开") == 1; }, kWithinMs)) << RunLog();
  // Many polls later it has been said once.
  ASSERT_TRUE(test::PollUntil([&] { return !desk.IsViewable(tip); }, 10000));
  EXPECT_EQ(Count(RunLog(), "读卡器未连接或已断开"), 1u);
  EXPECT_FALSE(desk.IsViewable(tip));

  ASSERT_EQ(desk.Shell(std::string(CARD_TOOL) + " plug --reader 0 >/dev/null 2>&1"), 0);
  ASSERT_TRUE(test::PollUntil([&] { return Count(RunLog(), "|11|读卡器已连接") == 2; }, kWithinMs)) << RunLog();
  EXPECT_FALSE(WaitOtherWindow(desk.Varnok().pid(), isTip).empty());
  // And cards are read again.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.ReaderBeeps() == 1; }, kWithinMs));
}

}  // namespace
}  // namespace varnok::e2e

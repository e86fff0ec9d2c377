// The real program on a private X server with LOGIN on: the login typed with
// the keyboard against the demo's SQLite staff table, Cancel at start, and
// switch user from the menu.
#include <gtest/gtest.h>

#include <QDate>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>

#include "config/settings.h"
#include "e2e/desktop.h"
#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "seed.h"

namespace varnok::e2e {
namespace {

constexpr int kWindowWithinMs = 20000;
constexpr int kTypedWithinMs = 20000;
constexpr const char* kLoginCaption = "请登录：";
constexpr const char* kFailedCaption = "登录失败...";
constexpr const char* kPickSwitchUser = "Up Up Up Up Return";  // from the bottom: 退出 关于 设置选项 切换用户

std::string Scrambled(const std::string& plain) {
  std::string s;
  config::ScrambleText(plain, s);
  return s;
}

class LoginE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    const std::string dbFile = desk.SystemDir() + "/identity.db";
    QString error;
    ASSERT_TRUE(seed::CreateSqliteFile(QString::fromStdString(dbFile), true, QDate::currentDate(), &error))
        << error.toStdString();
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "1"},
                     {"IDXComm", "0"},
                     {"SHOW", "true"},
                     {"DBConfirm", "0"},
                     {"LOGIN", "true"},
                     {"SERVER", Scrambled(dbFile)},
                     {"USER", Scrambled("demo")},
                     {"CODE", Scrambled("demo")}}},
                   {"SysMode",
                    {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}, {"Provider.MSDAORA.1", "QSQLITE"}}}});
  }

  std::string Name(const std::string& window) const {
    std::string out;
    desk.Shell("xdotool getwindowname " + window + " 2>/dev/null", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // A visible window of the program with this title, once it is there.
  std::string WaitWindow(const std::string& name, int ms = kWindowWithinMs) {
    std::string found;
    test::PollUntil(
        [&] {
          for (const std::string& w : desk.Windows(desk.Varnok().pid()))
            if (Name(w) == name) {
              found = w;
              return true;
            }
          return false;
        },
        ms);
    return found;
  }
  bool Gone(const std::string& window, int ms = 10000) {
    return test::PollUntil([&] { return !desk.IsViewable(window); }, ms);
  }

  bool StartProgram() { return desk.Varnok().Start({VARNOK_EXE}, desk.WorkDir(), desk.LogPath("varnok")); }

  // Types into the login window: staff code, Tab, password, Enter.
  void TypeLogin(const std::string& window, const std::string& code, const std::string& password) {
    ASSERT_TRUE(desk.Focus(window));
    desk.Shell("xdotool key --delay 40 ctrl+a BackSpace");
    desk.Shell("xdotool type --delay 40 '" + code + "'");
    desk.Shell("xdotool key --delay 40 Tab ctrl+a BackSpace");
    desk.Shell("xdotool type --delay 40 '" + password + "'");
    desk.Shell("xdotool key Return");
  }
  // Closes a message box with Enter.
  void Acknowledge(const std::string& box) {
    ASSERT_TRUE(desk.Focus(box));
    desk.Shell("xdotool key Return");
    EXPECT_TRUE(Gone(box));
  }

  // Logs in at start as admin; the floating window, once it is there.
  std::string LogInAtStart() {
    EXPECT_TRUE(StartProgram());
    const std::string login = WaitWindow(kLoginCaption);
    EXPECT_FALSE(login.empty()) << "no login window; see " << desk.LogPath("varnok");
    if (login.empty()) return {};
    TypeLogin(login, "admin", "123456");
    EXPECT_TRUE(Gone(login));
    return WaitWindow("Varnok");
  }

  Desktop desk;
};

TEST_F(LoginE2eTest, TheOperatorLogsInWithTheKeyboardAndCardsAreTypedAfterwards) {
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(StartProgram());
  const std::string login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty()) << "no login window; see " << desk.LogPath("varnok");
  // Nobody uses the program before the login: no floating window yet.
  EXPECT_TRUE(WaitWindow("Varnok", 500).empty());

  // A wrong password: the failure box, the dialog stays.
  TypeLogin(login, "admin", "999999");
  const std::string box = WaitWindow(kFailedCaption);
  ASSERT_FALSE(box.empty()) << "no failure box";
  Acknowledge(box);
  EXPECT_TRUE(desk.IsViewable(login));

  // The focus is back in the password, which still holds what was typed.
  ASSERT_TRUE(desk.Focus(login));
  desk.Shell("xdotool key --delay 40 ctrl+a BackSpace");
  desk.Shell("xdotool type --delay 40 123456");
  desk.Shell("xdotool key Return");
  EXPECT_TRUE(Gone(login));
  const std::string main = WaitWindow("Varnok");
  ASSERT_FALSE(main.empty()) << "no floating window after the login";

  // Output is on before the floating window shows.
  ASSERT_TRUE(desk.FocusTarget());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, kTypedWithinMs)) << "typed: " << desk.Typed();
}

// Opened at the screen's right edge (where the pointer, and so the floating
// window, is), under a window manager: after a failed check the dialog,
// frame and 退出(&A) included, is still wholly on the 1280 x 800 screen.
TEST_F(LoginE2eTest, TheLoginDialogStaysOnTheScreenAfterAFailedCheck) {
  ASSERT_TRUE(desk.StartWindowManager()) << "openbox did not come up";
  desk.Shell("xdotool mousemove " + std::to_string(desk.width() - 4) + " " + std::to_string(desk.height() / 2));
  ASSERT_TRUE(StartProgram());
  const std::string login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty()) << "no login window; see " << desk.LogPath("varnok");
  TypeLogin(login, "admin", "999999");
  const std::string box = WaitWindow(kFailedCaption);
  ASSERT_FALSE(box.empty()) << "no failure box";
  Acknowledge(box);
  ASSERT_TRUE(desk.IsViewable(login));
  // The window manager may still answer a late resize or move: the dialog
  // is measured once it has stayed put for half a second.
  {
    std::string last;
    auto since = std::chrono::steady_clock::now();
    test::PollUntil(
        [&] {
          int gx = 0, gy = 0, gw = 0, gh = 0;
          desk.Geometry(login, gx, gy, gw, gh);
          const std::string now =
              std::to_string(gx) + "," + std::to_string(gy) + " " + std::to_string(gw) + "x" + std::to_string(gh);
          const auto t = std::chrono::steady_clock::now();
          if (now != last) {
            last = now;
            since = t;
          }
          return t - since >= std::chrono::milliseconds(500);
        },
        10000, 100);
  }

  // The frame around the dialog, as the window manager draws it.
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(desk.Geometry(login, x, y, w, h));
  std::string extents;
  desk.Shell("xprop -id " + login + " _NET_FRAME_EXTENTS 2>/dev/null", &extents);
  int left = 0, right = 0, top = 0, bottom = 0;
  const auto eq = extents.find('=');
  if (eq != std::string::npos) std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  EXPECT_GE(x - left, 0);
  EXPECT_GE(y - top, 0);
  EXPECT_LE(x + w + right, desk.width()) << "right edge off the screen: x " << x << " width " << w;
  EXPECT_LE(y + h + bottom, desk.height());
  // 退出(&A) sits at the dialog's bottom-right: on the screen, drawn as a
  // button (its pixels differ from the dialog's plain background there).
  const QImage shot = desk.Screenshot();
  ASSERT_FALSE(shot.isNull());
  const QRect quit(std::min(x + w, desk.width()) - 70, y + h - 35, 60, 25);
  ASSERT_TRUE(shot.rect().contains(quit));
  int differing = 0;
  const QRgb plain = shot.pixel(x + 4, y + h - 4);
  for (int py = quit.top(); py <= quit.bottom(); ++py)
    for (int px = quit.left(); px <= quit.right(); ++px) differing += shot.pixel(px, py) != plain;
  EXPECT_GT(differing, 100) << "no button at the dialog's bottom-right";
}

TEST_F(LoginE2eTest, CancelAtStartEndsTheProgramWithoutTheWorker) {
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(desk.FocusTarget());
  // A card waits on the reader: a worker would read it and type it.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  ASSERT_TRUE(StartProgram());
  const std::string login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty()) << "no login window; see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.Focus(login));
  desk.Shell("xdotool key Escape");
  int status = -1;
  ASSERT_TRUE(desk.Varnok().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
  // Exit ran (MinMain is written), and nothing was read or typed.
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "MinMain"), std::make_pair(true, std::string()));
  EXPECT_EQ(desk.ReaderBeeps(), 0);
  EXPECT_EQ(desk.Typed(), "");
}

TEST_F(LoginE2eTest, SwitchUserFailsOnCancelAndSucceedsWithAnotherOperator) {
  ASSERT_TRUE(desk.StartTarget());
  const std::string main = LogInAtStart();
  ASSERT_FALSE(main.empty());

  // Failing: a wrong password, then 退出(&A).
  ASSERT_TRUE(desk.OpenMenuAt(main, 24, 24)) << "the menu did not open";
  desk.MenuKeys(kPickSwitchUser);
  std::string login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty()) << "no login window from the menu";
  TypeLogin(login, "op01", "000000");
  const std::string box = WaitWindow(kFailedCaption);
  ASSERT_FALSE(box.empty());
  Acknowledge(box);
  ASSERT_TRUE(desk.Focus(login));
  desk.Shell("xdotool key alt+a");
  EXPECT_TRUE(Gone(login));
  EXPECT_TRUE(desk.Varnok().Running());

  // Succeeding.
  ASSERT_TRUE(desk.OpenMenuAt(main, 24, 24));
  desk.MenuKeys(kPickSwitchUser);
  login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty());
  TypeLogin(login, "op01", "111111");
  EXPECT_TRUE(Gone(login));
  EXPECT_TRUE(desk.Varnok().Running());

  // Output is on again afterwards.
  // Output is on again once the login dialog has gone.
  ASSERT_TRUE(desk.FocusTarget());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, kTypedWithinMs)) << "typed: " << desk.Typed();
}

// The box sends the operator to the settings dialog, which comes back after
// Cancel until it is saved; a save goes on to the login.
TEST_F(LoginE2eTest, MissingLoginSettingsOpenTheSettingsDialogUntilItIsSaved) {
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(desk.FocusTarget());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  const std::string server = Scrambled("x.db");
  desk.WriteIni({{"AUTOINPUT", {{"AutoStartInput", "1"}, {"TimeSpan", "700"}, {"LOGIN", "true"},
                                {"SERVER", server}, {"CODE", Scrambled("demo")}}},
                 {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}}}});
  ASSERT_TRUE(StartProgram());
  // The box asks for the login settings; the floating window is not up yet,
  // so the program's only window called so is the box.
  const std::string box = WaitWindow("Varnok");
  ASSERT_FALSE(box.empty()) << "no box; see " << desk.LogPath("varnok");
  EXPECT_TRUE(WaitWindow(kLoginCaption, 300).empty());
  Acknowledge(box);
  for (const char* close : {"Escape", "Return"}) {
    const std::string settings = WaitWindow("参数设置");
    ASSERT_FALSE(settings.empty()) << "no settings dialog before " << close << "; see " << desk.LogPath("varnok");
    EXPECT_TRUE(WaitWindow(kLoginCaption, 300).empty());
    ASSERT_TRUE(desk.Focus(settings));
    desk.Shell(std::string("xdotool key ") + close);
    EXPECT_TRUE(Gone(settings));
  }
  // Saved as it was opened: what the operator did not change is kept (an
  // interval the list does not offer too), nothing is added.
  const std::string login = WaitWindow(kLoginCaption);
  ASSERT_FALSE(login.empty()) << "no login window; see " << desk.LogPath("varnok");
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "SERVER"), std::make_pair(true, server));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "USER"), std::make_pair(false, std::string()));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "TimeSpan"), std::make_pair(true, std::string("700")));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "LOGIN"), std::make_pair(true, std::string("true")));
  // Cancelling the login ends the start-up, and nothing was typed.
  ASSERT_TRUE(desk.Focus(login));
  desk.Shell("xdotool key Escape");
  int status = -1;
  ASSERT_TRUE(desk.Varnok().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(desk.ReaderBeeps(), 0);
  EXPECT_EQ(desk.Typed(), "");
}

}  // namespace
}  // namespace varnok::e2e

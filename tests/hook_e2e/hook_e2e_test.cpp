// The road of a deduction: an amount typed in the charging program, its
// "收费" clicked, the deduction dialog up with that amount, the card read
// and debited, the row in Rec_Cust_Acc, the worker released.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "support/a11y_bus.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

using platform::ForeignControl;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Center(const ForeignControl& c) {
  return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
}

class DeductE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::a11y::InitXlibThreads();
    ASSERT_TRUE(desk.Start()) << desk.error();
  }

  // The charging program, and its controls once it is on the bus.
  void StartCharging() {
    ASSERT_TRUE(charging.Start({CHARGING_PATH, "--at", "40,40", "--log", desk.LogPath("charged")}));
    ASSERT_TRUE(WaitUntil(
        [&] {
          platform::a11y::AtspiForeignControls lister;
          controls = lister.ListControls(charging.pid());
          return Find("收费") && Find("打印费");
        },
        10000));
  }
  const ForeignControl* Find(const std::string& text) const {
    for (const ForeignControl& c : controls)
      if (c.text == text && c.roleName == "push button") return &c;
    return nullptr;
  }
  const ForeignControl* AmountField() const {
    for (const ForeignControl& c : controls)
      if (c.roleName == "text") return &c;
    return nullptr;
  }

  // Settings: output on, hook mode with AutoHook, the real library, entry
  // 0 on "收费" and its amount field, the seeded database.
  void WriteSettings() {
    const ForeignControl* charge = Find("收费");
    const ForeignControl* amount = AmountField();
    ASSERT_TRUE(charge && amount);
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "1"},
                     {"IDXComm", "0"},
                     {"USEHOOK", "true"},
                     {"AutoHook", "1"},
                     {"TermID", "7"}}},
                   {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                   {"HOOK",
                    {{"Edit0", std::to_string(amount->id)},
                     {"ButtonID0", std::to_string(charge->id)},
                     {"Button0", "收费"}}}});
    const std::string db = " --sqlite " + desk.SystemDir() + "/identity.sqlite";
    ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " --write-settings >/dev/null 2>&1"), 0);
  }

  std::string Sql(const std::string& query) {
    std::string out;
    desk.Shell("sqlite3 " + desk.SystemDir() + "/identity.sqlite \"" + query + "\"", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::string CardShow() {
    std::string out;
    desk.Shell(std::string(CARD_TOOL) + " show --reader 0", &out);
    return out;
  }
  // The run log, in UTF-8.
  std::string RunLog() const {
    std::string text;
    platform::FromCodePage(test::ReadFile(desk.WorkDir() + "/Log/RidoZERA.log"), text);
    return text;
  }

  Desktop desk;
  test::AccessibilityBus bus;
  test::Background charging;
  std::vector<ForeignControl> controls;
};

TEST_F(DeductE2eTest, ChargeButtonOpensTheDialogWithTheAmountAndTheCardIsDebited) {
  ASSERT_TRUE(bus.Start()) << bus.error();
  StartCharging();
  WriteSettings();
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  Sleep(1500);
  EXPECT_EQ(RunLog().find("自动扣款监控未能启动"), std::string::npos) << RunLog();

  // The operator of the charging program types the amount and charges.
  const ForeignControl* amount = AmountField();
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*amount) + " click 1 sleep 0.2 type 12.50"), 0);
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Find("收费")) + " click 1"), 0);
  // The deduction dialog comes up with the amount.
  std::string dialog;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
          std::string name;
          desk.Shell("xdotool getwindowname " + w, &name);
          if (name.rfind("自动扣款", 0) == 0) {
            dialog = w;
            return true;
          }
        }
        return false;
      },
      10000))
      << "no deduction dialog";
  EXPECT_NE(test::ReadFile(desk.LogPath("charged")).find("charged 收费 12.50"), std::string::npos);

  // The customer's card; the worker is held, so nothing is typed.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  Sleep(1500);
  ASSERT_TRUE(desk.Focus(dialog));
  ASSERT_EQ(desk.Shell("xdotool key alt+r"), 0);
  Sleep(1000);
  ASSERT_EQ(desk.Shell("xdotool key alt+o"), 0);
  // "扣款成功" in a box; Enter closes it.
  ASSERT_TRUE(WaitUntil([&] { return CardShow().find("subsidy=3750") != std::string::npos; }, 10000))
      << CardShow();
  ASSERT_TRUE(WaitUntil([&] { return Sql("select count(*) from Rec_Cust_Acc") == "1"; }, 10000))
      << Sql("select * from Rec_Cust_Acc");
  // The subsidy purse: 1250 fen taken, 3750 left, the terminal's number.
  EXPECT_EQ(Sql("select CustomerId, OpFare, OddFare, WalletType, TermID from Rec_Cust_Acc"), "1001|1250|3750|1|7");
  EXPECT_NE(CardShow().find("account=10000"), std::string::npos);
  Sleep(500);
  desk.Shell("xdotool key Return");
  // The dialog hides and the worker polls again: the card is typed now
  // into whatever has the focus (the charging program's field).
  EXPECT_TRUE(WaitUntil([&] { return !desk.IsViewable(dialog); }, 10000));
  // Released: the worker polls again, and the next card's number is pasted
  // into the focused program (the charging program's field).
  ASSERT_TRUE(desk.Focus(desk.Windows(charging.pid()).front()));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*amount) + " click 1 key ctrl+a BackSpace"), 0);
  ASSERT_TRUE(desk.RemoveCard());
  Sleep(1500);
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        platform::a11y::AtspiForeignControls look;
        auto f = look.FocusedControl();
        return f && f->text.find("S1001") != std::string::npos;
      },
      15000));
}

TEST_F(DeductE2eTest, WithoutAnAccessibilityBusMonitoringStaysOffWithALogLine) {
  // The charging program cannot be looked into: no bus at all.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK", {{"Edit0", "5"}, {"ButtonID0", "6"}, {"Button0", "收费"}}}});
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(WaitUntil([&] { return RunLog().find("自动扣款监控未能启动") != std::string::npos; }, 10000))
      << RunLog();
  const std::string log = RunLog();
  EXPECT_NE(log.find("session bus"), std::string::npos) << log;
  EXPECT_EQ(log.find("自动扣款监控未能启动"), log.rfind("自动扣款监控未能启动")) << "one line";
  EXPECT_TRUE(desk.Varnok().Running());
}

}  // namespace
}  // namespace varnok::e2e

// The road of a deduction: an amount typed in the charging program, its
// "收费" clicked, the deduction dialog up with that amount, the card read
// and debited, the row in Rec_Cust_Acc, the worker released.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "support/a11y_bus.h"
#include "support/charging/charging_programs.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

using platform::ForeignControl;

bool HasThread(pid_t pid, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string n;
    if (std::getline(comm, n) && n == name) return true;
  }
  return false;
}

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
    ASSERT_TRUE(test::PollUntil(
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
  test::HoldsFor([&] { return RunLog().find("自动扣款监控未能启动") == std::string::npos; }, 1500);
  EXPECT_EQ(RunLog().find("自动扣款监控未能启动"), std::string::npos) << RunLog();
  // The monitor's thread is up (it names itself): a charge from now on is
  // seen.
  ASSERT_TRUE(test::PollUntil([&] { return HasThread(desk.Varnok().pid(), "varnok-hook"); }, 10000));

  // The operator of the charging program types the amount and charges.
  const ForeignControl* amount = AmountField();
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*amount) + " click 1"), 0);
  // The program moves the focus in its own time; keys sent before go
  // elsewhere.
  ASSERT_TRUE(test::PollUntil(
      [&] {
        const auto f = platform::a11y::AtspiForeignControls().FocusedControl();
        return f && f->pid == amount->pid && f->id == amount->id;
      },
      10000, 20))
      << "the amount field did not take the focus";
  ASSERT_EQ(desk.Shell("xdotool type 12.50"), 0);
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Find("收费")) + " click 1"), 0);
  // The deduction dialog comes up with the amount.
  std::string dialog;
  ASSERT_TRUE(test::PollUntil(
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
  ASSERT_TRUE(desk.Focus(dialog));
  // The read runs on the window thread: the debit key is handled once it
  // is done.
  ASSERT_EQ(desk.Shell("xdotool key alt+r"), 0);
  ASSERT_EQ(desk.Shell("xdotool key alt+o"), 0);
  // "扣款成功" in a box; Enter closes it.
  ASSERT_TRUE(test::PollUntil([&] { return CardShow().find("subsidy=3750") != std::string::npos; }, 10000))
      << CardShow();
  ASSERT_TRUE(test::PollUntil([&] { return Sql("select count(*) from Rec_Cust_Acc") == "1"; }, 10000))
      << Sql("select * from Rec_Cust_Acc");
  // The subsidy purse: 1250 fen taken, 3750 left, the terminal's number.
  EXPECT_EQ(Sql("select CustomerId, OpFare, OddFare, WalletType, TermID from Rec_Cust_Acc"), "1001|1250|3750|1|7");
  EXPECT_NE(CardShow().find("account=10000"), std::string::npos);
  // The box has the focus: a window of the program other than the dialog.
  ASSERT_TRUE(test::PollUntil(
      [&] {
        const std::string focused = desk.FocusedWindow();
        if (focused == dialog) return false;
        for (const std::string& w : desk.Windows(desk.Varnok().pid()))
          if (w == focused) return true;
        return false;
      },
      10000, 100))
      << "no box with the focus";
  desk.Shell("xdotool key Return");
  // The dialog hides and the worker polls again: the card is typed now
  // into whatever has the focus (the charging program's field).
  EXPECT_TRUE(test::PollUntil([&] { return !desk.IsViewable(dialog); }, 10000));
  // Released: the worker polls again, and the next card's number is pasted
  // into the focused program (the charging program's field).
  ASSERT_TRUE(desk.Focus(desk.Windows(charging.pid()).front()));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*amount) + " click 1 key ctrl+a BackSpace"), 0);
  ASSERT_TRUE(desk.RemoveCard());
  // The customer's other card (a serial of its own): new to the worker
  // whether or not a pass has seen the reader empty in between, which
  // nothing outside tells with SHOW off.
  ASSERT_TRUE(desk.PutCard("1001-normal.card", "--serial 0x1A2B2001"));
  EXPECT_TRUE(test::PollUntil(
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
  ASSERT_TRUE(test::PollUntil([&] { return RunLog().find("自动扣款监控未能启动") != std::string::npos; }, 10000))
      << RunLog();
  const std::string log = RunLog();
  EXPECT_NE(log.find("session bus"), std::string::npos) << log;
  EXPECT_EQ(log.find("自动扣款监控未能启动"), log.rfind("自动扣款监控未能启动")) << "one line";
  EXPECT_TRUE(desk.Varnok().Running());
}


// Charging programs of four toolkits with tabs, group boxes and scroll
// areas: a watched button on the second page, in a group box inside a
// scroll area, opens the dialog with its own field's amount, with ids
// taken from the listing as the guide says.
class DeductToolkitE2eTest : public ::testing::TestWithParam<test::ChargingToolkit> {
 protected:
  void SetUp() override {
    platform::a11y::InitXlibThreads();
    ASSERT_TRUE(desk.Start()) << desk.error();
    ASSERT_TRUE(bus.Start()) << bus.error();
    ASSERT_TRUE(test::TurnOnAccessibilityForCharging());
    std::vector<std::string> argv = GetParam().argv;
    argv.insert(argv.end(), {"--log", desk.LogPath("charged")});
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    ASSERT_TRUE(charging.Start(argv, desk.LogPath("charging")));
    ui.SetPid(charging.pid());
    ASSERT_TRUE(test::PollUntil([&] { return ui.List() && Button("押金"); }, 15000))
        << GetParam().name << " did not come up";
  }
  const ForeignControl* Button(const std::string& text) const { return ui.Button(text); }
  std::vector<ForeignControl> Fields() const { return ui.Fields(); }
  // The amount field of the program's deduction dialog, when it is shown.
  std::optional<std::string> DialogAmount() {
    std::optional<int> dialogWindow;
    for (const ForeignControl& c : platform::a11y::AtspiForeignControls().ListControls(desk.Varnok().pid())) {
      if (c.depth == 0) dialogWindow = c.text == "自动扣款" && c.width > 0 ? std::optional<int>(c.window) : std::nullopt;
      if (dialogWindow && c.window == *dialogWindow && test::IsAmountField(c)) return c.text;
    }
    return std::nullopt;
  }

  // Passed to the charging program after its own.
  std::vector<std::string> extraArgs;
  Desktop desk;
  test::AccessibilityBus bus;
  test::Background charging;
  test::ChargingControls ui;
};

// A program that records a charge with its server answers nobody until it
// is done: it is on the bus again only after the press was seen.
class BusyChargingE2eTest : public DeductToolkitE2eTest {
 protected:
  void SetUp() override {
    extraArgs = {"--busy-after-charge", "1500"};
    DeductToolkitE2eTest::SetUp();
  }
};

TEST_P(DeductToolkitE2eTest, AWatchedButtonInAScrolledGroupBoxOnTheSecondPageOpensTheDialogWithItsAmount) {
  ASSERT_TRUE(ui.TypeInto(0, "300.00"));
  ASSERT_TRUE(ui.ShowPage("住院", "押金"));
  ASSERT_TRUE(ui.TypeInto(2, "12.53"));
  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK",
                  {{"Edit0", std::to_string(Fields()[0].id)},
                   {"ButtonID0", std::to_string(Button("挂号费")->id)},
                   {"Button0", "挂号费"},
                   {"Edit1", std::to_string(Fields()[2].id)},
                   {"ButtonID1", std::to_string(Button("押金")->id)},
                   {"Button1", "押金"}}}});
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  // The monitor's thread is up (it names itself).
  ASSERT_TRUE(test::PollUntil([&] { return HasThread(desk.Varnok().pid(), "varnok-hook"); }, 10000));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Button("押金")) + " click 1"), 0);
  std::optional<std::string> amount;
  EXPECT_TRUE(test::PollUntil([&] { return (amount = DialogAmount()).has_value(); }, 10000)) << "no deduction dialog";
  EXPECT_EQ(amount.value_or("?"), "12.53");
  EXPECT_TRUE(test::PollUntil(
      [&] { return test::ReadFile(desk.LogPath("charged")).find("charged 押金 12.53") != std::string::npos; }, 5000));
}

TEST_P(DeductToolkitE2eTest, TheFloatingWindowMovesOffAWatchedButtonItCameUpOn) {
  const ForeignControl charge = *Button("药费");
  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK",
                  {{"Edit0", std::to_string(Fields()[1].id)},
                   {"ButtonID0", std::to_string(charge.id)},
                   {"Button0", "药费"}}}});
  // The floating window comes up centred on the pointer: on the button.
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(charge)), 0);
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  auto covers = [&] {
    int x = 0, y = 0, w = 0, h = 0;
    if (!desk.Geometry(desk.MainWindow(), x, y, w, h)) return true;
    return x < charge.x + charge.width && charge.x < x + w && y < charge.y + charge.height && charge.y < y + h;
  };
  EXPECT_TRUE(test::PollUntil([&] { return !covers(); }, 10000)) << "the floating window stays on the button";
  // A click there reaches the charging program, and the dialog comes up.
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(charge) + " click 1"), 0);
  EXPECT_TRUE(test::PollUntil(
      [&] { return test::ReadFile(desk.LogPath("charged")).find("charged 药费") != std::string::npos; }, 5000));
  EXPECT_TRUE(test::PollUntil([&] { return DialogAmount().has_value(); }, 10000)) << "no deduction dialog";
}

TEST_P(BusyChargingE2eTest, AProgramBusyWithThePressStillOpensTheDialogWithItsAmount) {
  ASSERT_TRUE(ui.TypeInto(0, "8.88"));
  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK",
                  {{"Edit0", std::to_string(Fields()[0].id)},
                   {"ButtonID0", std::to_string(Button("挂号费")->id)},
                   {"Button0", "挂号费"}}}});
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(test::PollUntil([&] { return HasThread(desk.Varnok().pid(), "varnok-hook"); }, 10000));
  ASSERT_EQ(desk.Shell("xdotool mousemove " + Center(*Button("挂号费")) + " click 1"), 0);
  std::optional<std::string> amount;
  EXPECT_TRUE(test::PollUntil([&] { return (amount = DialogAmount()).has_value(); }, 10000)) << "no deduction dialog";
  EXPECT_EQ(amount.value_or("?"), "8.88");
  EXPECT_NE(test::ReadFile(desk.LogPath("charged")).find("charged 挂号费 8.88"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, BusyChargingE2eTest, ::testing::ValuesIn(test::ChargingToolkits()),
                         [](const auto& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Toolkits, DeductToolkitE2eTest, ::testing::ValuesIn(test::ChargingToolkits()),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace varnok::e2e

// The real program on a private X server: a notification posted by the hook
// library opens "自动扣款" with the scan worker held; the operator reads and
// debits the card with the keyboard; the row reaches the database; Escape and
// Enter close the dialog and the worker polls again.
#include <gtest/gtest.h>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "config/settings.h"
#include "e2e/desktop.h"
#include "seed.h"

namespace varnok::e2e {
namespace {

class DeductE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    dbFile = desk.SystemDir() + "/identity.db";
    QString error;
    ASSERT_TRUE(seed::CreateSqliteFile(QString::fromStdString(dbFile), false, QDate::currentDate(), &error))
        << error.toStdString();
    // A counter's desktop runs in a UTF-8 locale. In the C locale Qt gives
    // the dialog's Chinese title to WM_NAME as Latin-1 and xdotool's search
    // by name never finds it.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    trigger = desk.SystemDir() + "/hook-trigger";
    ::setenv("VARNOK_TEST_HOOK_TRIGGER", trigger.c_str(), 1);
    std::string user, password;
    config::ScrambleText("demo", user);
    config::ScrambleText("demo", password);
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "2"},  // the card number
                     {"IDXComm", "0"},
                     {"SHOW", "false"},
                     {"DBConfirm", "0"},
                     {"USEHOOK", "true"},
                     {"AutoHook", "1"},
                     {"TermID", "5"},
                     {"DBServerName", dbFile},
                     {"Database", "demo"},
                     {"DBUSER", user},
                     {"DBPWD", password}}},
                   {"HOOK", {{"Edit0", "3000"}, {"ButtonID0", "2000"}, {"Button0", "收费"}}},
                   {"SysMode",
                    {{"KeyHookLibrary", TRIGGER_HOOK}, {"WebServiceLibrary", "-"}, {"DBProvider", "SQLite"}}}});
    ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
    ASSERT_TRUE(desk.FocusTarget());
    // The hook watches from before the floating window shows.
  }

  // The program's visible window with this title, or "".
  std::string WindowNamed(const std::string& title) {
    std::string out;
    desk.Shell("xdotool search --all --onlyvisible --pid " + std::to_string(desk.Varnok().pid()) + " --name '^" + title +
                   "$' 2>/dev/null | head -1",
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  bool Press() {
    test::WriteFile(trigger + ".tmp", "10101 4660\n");
    std::filesystem::rename(trigger + ".tmp", trigger);
    return test::PollUntil([&] { return !WindowNamed("自动扣款").empty(); }, 10000);
  }
  // The dialog takes the keyboard focus when it is shown; keys typed before
  // that would go to the window that had it.
  bool DialogFocused(const std::string& dlg) {
    return test::PollUntil([&] { return desk.FocusedWindow() == dlg; }, 5000);
  }
  bool DialogGone(const std::string& dlg) {
    return test::PollUntil([&] { return !desk.IsViewable(dlg); }, 5000);
  }
  // Keys for the window with the keyboard focus: the dialog takes it when shown.
  void Keys(const std::string& keys) {
    desk.Shell("xdotool key " + keys);
  }
  int Rows(int* sum = nullptr) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e-check");
    db.setDatabaseName(QString::fromStdString(dbFile));
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT COUNT(*), COALESCE(SUM(OpFare), 0) FROM Rec_Cust_Acc") && q.next()) {
        n = q.value(0).toInt();
        if (sum) *sum = q.value(1).toInt();
      }
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("e2e-check");
    return n;
  }
  int ReaderBeeps() {
    const std::string path = desk.ReaderDir() + "/beeps";
    if (!std::filesystem::exists(path)) return 0;
    const std::string text = test::ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::string CardValue(const std::string& key) {
    // The card file's own line (the card tool writes "key=value").
    const std::string text = test::ReadFile(desk.ReaderDir() + "/card");
    const std::string head = "\n" + key + "=";
    const auto at = ("\n" + text).find(head);
    if (at == std::string::npos) return "";
    const auto start = at + head.size() - 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  Desktop desk;
  std::string dbFile;
  std::string trigger;
};

TEST_F(DeductE2eTest, APressHoldsTheWorkerUntilTheCardIsDebited) {
  ASSERT_TRUE(Press()) << "no deduction dialog; see " << desk.LogPath("varnok");
  const std::string dlg = WindowNamed("自动扣款");
  // Held: a card on the reader is not typed while the dialog is up. 2500 ms
  // are five polling intervals (TimeSpan 500): a worker that still polled
  // would have found the card and typed it well within them.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  test::HoldsFor([&] { return desk.Typed().empty(); }, 2500);
  EXPECT_EQ(desk.Typed(), "");

  ASSERT_TRUE(DialogFocused(dlg)) << "the dialog did not take the focus";
  Keys("ctrl+a");
  desk.Shell("xdotool type 2.5");
  Keys("Tab space");  // 读卡(&R)
  Keys("Tab space");  // 扣款(&O)
  EXPECT_TRUE(test::PollUntil([&] { return CardValue("subsidy") == "4750"; }, 5000))
      << "subsidy " << CardValue("subsidy");
  // "扣款成功" in a box, which takes the focus; Enter closes it, and the dialog goes.
  EXPECT_TRUE(test::PollUntil(
      [&] {
        const std::string focused = desk.FocusedWindow();
        return !focused.empty() && focused != dlg;
      },
      5000));
  // The reader sounded once for the read and once for the debit; the worker
  // is still held, so nothing else has beeped.
  EXPECT_EQ(ReaderBeeps(), 2);
  Keys("Return");
  EXPECT_TRUE(DialogGone(dlg));
  int sum = 0;
  EXPECT_TRUE(test::PollUntil([&] { return Rows(&sum) == 1; }, 5000));
  EXPECT_EQ(sum, 250);

  // Released: the worker polls again and types the card on the reader.
  ASSERT_TRUE(desk.FocusTarget());
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "2001"; }, 10000)) << "typed: " << desk.Typed();
  EXPECT_TRUE(desk.Varnok().Running());
}

TEST_F(DeductE2eTest, EscapeAndEnterReleaseTheWorker) {
  // Each round puts on a card of its own serial, so the worker takes it for
  // a new card once released, whether or not it passed over the empty
  // reader before the press held it (with SHOW off nothing outside tells
  // when that pass was).
  const std::pair<const char*, const char*> rounds[] = {{"Escape", "--serial 0x1A2B1101"},
                                                         {"Return", "--serial 0x1A2B1102"}};
  for (const auto& [key, serial] : rounds) {
    SCOPED_TRACE(key);
    desk.RemoveCard();  // none the first time
    const std::string before = desk.Typed();
    ASSERT_TRUE(Press()) << "no deduction dialog; see " << desk.LogPath("varnok");
    const std::string dlg = WindowNamed("自动扣款");
    ASSERT_TRUE(DialogFocused(dlg)) << "the dialog did not take the focus";
    Keys(key);
    EXPECT_TRUE(DialogGone(dlg));
    ASSERT_TRUE(desk.FocusTarget());
    ASSERT_TRUE(desk.PutCard("1001-normal.card", serial));
    EXPECT_TRUE(test::PollUntil([&] { return desk.Typed().size() > before.size(); }, 10000))
        << "typed: " << desk.Typed();
    // The whole identifier, before the next round takes what is there.
    EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == before + "2001"; }, 10000))
        << "typed: " << desk.Typed();
  }
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace varnok::e2e

// The running program on a private X server, verifying cards against a real
// PostgreSQL server that stops answering: the program comes up, types by
// InputOnDBFail, verifies against the server once it answers again, and
// its menu ends it at once while the server is silent.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDate>
#include <algorithm>
#include <QSqlDatabase>
#include <QSqlError>
#include <chrono>
#include <string>
#include <thread>

#include "config/settings.h"
#include "e2e/desktop.h"
#include "seed.h"
#include "support/pg_server.h"
#include "support/silent_server.h"

namespace varnok::e2e {
namespace {

using test::Frozen;
using Clock = std::chrono::steady_clock;

constexpr const char* kCardsOwnId = "110101199001011001";   // the identity-card number on the card
constexpr const char* kDatabasesId = "11010119900101100X";  // and in the database
constexpr const char* kPickExit = "Up Return";

long Ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string Describe(Desktop& desk) {
  std::string out = "windows:";
  for (const std::string& w : desk.Windows(desk.Varnok().pid(), false)) {
    int x = 0, y = 0, wd = 0, ht = 0;
    desk.Geometry(w, x, y, wd, ht);
    out += " " + w + (desk.IsViewable(w) ? "(shown " : "(hidden ") + std::to_string(x) + "," + std::to_string(y) +
           " " + std::to_string(wd) + "x" + std::to_string(ht) + ")";
  }
  int x = 0, y = 0, wd = 0, ht = 0;
  desk.Geometry(desk.TargetWindow(), x, y, wd, ht);
  return out + " target " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(wd) + "x" +
         std::to_string(ht);
}

// The floating window: the program's 50 x 50 window (the first window it
// shows may be the tip of the log-in at start-up).
std::string FloatingWindow(Desktop& desk) {
  std::string found;
  test::PollUntil(
      [&] {
        for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
          int x, y, wd, ht;
          if (desk.Geometry(w, x, y, wd, ht) && wd == 50 && ht == 50) {
            found = w;
            return true;
          }
        }
        return false;
      },
      10000);
  return found;
}

// Right-clicks the floating window; true once a window of the program shows
// that was not shown before (the menu).
bool OpenMenu(Desktop& desk, const std::string& window) {
  const auto before = desk.Windows(desk.Varnok().pid());
  desk.Shell("xdotool mousemove --window " + window + " 24 24 click 3");
  return test::PollUntil(
      [&] {
        for (const std::string& w : desk.Windows(desk.Varnok().pid()))
          if (std::find(before.begin(), before.end(), w) == before.end()) return true;
        return false;
      },
      5000);
}

class SilentServerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pg.Start() && pg.CreateUserAndDatabase("varnok", "pw", "identity")) << pg.error();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "e2e-pg-seed");
      db.setHostName(QString::fromStdString(pg.host()));
      db.setPort(pg.port());
      db.setDatabaseName("identity");
      db.setUserName("varnok");
      db.setPassword("pw");
      ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
      QString error;
      ASSERT_TRUE(seed::CreateSchema(db, &error) && seed::SeedDemo(db, QDate::currentDate(), &error))
          << error.toStdString();
      db.close();
    }
    QSqlDatabase::removeDatabase("e2e-pg-seed");

    ASSERT_TRUE(desk.Start()) << desk.error();
    std::string user, password;
    config::ScrambleText("varnok", user);
    config::ScrambleText("pw", password);
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "0"},
                     {"IDXComm", "0"},
                     {"SHOW", "true"},
                     {"DBConfirm", "6"},
                     {"InputOnDBFail", "1"},
                     {"DBServerName", pg.HostPort()},
                     {"Database", "identity"},
                     {"DBUSER", user},
                     {"DBPWD", password}}},
                   {"SysMode",
                    {{"KeyHookLibrary", "-"},
                     {"WebServiceLibrary", "-"},
                     {"DBProvider", "PostgreSQL"},
                     // The log-in to a silent server would wait a minute.
                     {"DBConnectTimeout", "60"}}}});
  }

  // Starts the program while the server is silent: the log-in at start-up
  // hangs in the background.
  void StartSilent(Frozen& server) {
    ASSERT_TRUE(server.ok());
    const auto start = Clock::now();
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
    EXPECT_LT(Ms(start), 10000);
  }

  test::PgServer pg;
  Desktop desk;
};

TEST_F(SilentServerE2eTest, TheMenuAndExitAnswerAtOnce) {
  Frozen server(pg.Pid());
  StartSilent(server);
  const std::string window = FloatingWindow(desk);
  ASSERT_FALSE(window.empty()) << Describe(desk);
  const auto menu = Clock::now();
  ASSERT_TRUE(OpenMenu(desk, window)) << "the menu did not open; " << Describe(desk);
  const long menuMs = Ms(menu);
  EXPECT_LT(menuMs, 2000);
  desk.MenuKeys(kPickExit);
  const auto exit = Clock::now();
  int status = -1;
  ASSERT_TRUE(desk.Varnok().WaitExit(10000, &status));
  const long exitMs = Ms(exit);
  EXPECT_LT(exitMs, 1500);
  EXPECT_EQ(status, 0);
  std::printf("menu shown %ld ms after the click; the program ended %ld ms after Exit\n", menuMs, exitMs);
}

TEST_F(SilentServerE2eTest, CardsAreHandledWhileSilentAndVerifiedOnceItAnswers) {
  ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
  Frozen server(pg.Pid());
  StartSilent(server);
  ASSERT_TRUE(desk.FocusTarget());

  // A card is shown as not connected and typed with its own identifier.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return Count(desk.Typed(), kCardsOwnId) == 1; }, 5000))
      << "typed: \"" << desk.Typed() << "\"; see " << desk.LogPath("varnok");

  // The server answers again: the next card is verified against it.
  server.Thaw();
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return Count(desk.Typed(), kDatabasesId) == 1; }, 10000))
      << "typed: \"" << desk.Typed() << "\"; see " << desk.LogPath("varnok");

  // The session's server process stops answering in the middle of the
  // session: the next card is not held up either.
  std::string pids;
  ASSERT_TRUE(pg.Psql("select pid from pg_stat_activity where usename = 'varnok' and datname = 'identity'",
                      "postgres", &pids));
  const pid_t backend = static_cast<pid_t>(std::atol(pids.c_str()));
  ASSERT_GT(backend, 0) << pids;
  Frozen session(backend);
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return Count(desk.Typed(), kCardsOwnId) == 2; }, 5000))
      << "typed: \"" << desk.Typed() << "\"; see " << desk.LogPath("varnok");
  EXPECT_EQ(Count(desk.Typed(), kDatabasesId), 1u);

  // And Exit, the statement still hanging.
  const std::string window = FloatingWindow(desk);
  ASSERT_TRUE(OpenMenu(desk, window)) << "the menu did not open; " << Describe(desk);
  desk.MenuKeys(kPickExit);
  const auto exit = Clock::now();
  int status = -1;
  ASSERT_TRUE(desk.Varnok().WaitExit(10000, &status));
  EXPECT_LT(Ms(exit), 1500);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace varnok::e2e

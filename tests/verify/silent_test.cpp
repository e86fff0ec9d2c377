// The identity database on a real server that stops answering: at log-in,
// after a failed log-in and in the middle of a session. The caller never
// waits much longer than a second, and once the server answers again the
// next card is verified as usual. Also the way other parts of the program
// run their own statements on the connection's thread.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fixture.h"
#include "support/gate.h"
#include "verify/ado.h"
#include "verify/com_error.h"
#include "verify/identity_db.h"

namespace varnok::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using verify::AdoConnection;
using verify::JobOutcome;

const std::string kConnecting = "Varnok---正在连接数据库...";
const std::string kFailed = "Varnok---连接数据库失败!";
const std::string kNotConnected = "服务器数据库未连接";
using Calls = std::vector<std::string>;
const Calls kStartTips = {"set:" + kConnecting, "show:3000", "set:" + kFailed};
const Calls kFailureTips = {"set:" + kConnecting, "show:3000", "set:" + kFailed, "show:3000"};
const Calls kSuccessTips = {"set:" + kConnecting, "show:3000", "set:" + kFailed, "set:Varnok", "show:3000"};

// What a caller on the window thread may wait at most, with some room for a
// loaded machine.
constexpr milliseconds kWindowBound{1500};

milliseconds Since(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(Clock::now() - t); }

class SilentServerTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (HasFatalFailure()) return;
    settings_.DisplayPhoto = 0;
    InsertCurrent(CurrentRow{});
  }
  std::unique_ptr<verify::CIdentityDb> MakeDb() {
    return std::make_unique<verify::CIdentityDb>(tip_, settings_, record_, allowed_, Services());
  }
};

TEST_P(SilentServerTest, ALogInToASilentServerGoesOnInTheBackground) {
  // The log-in itself would wait long.
  SetSysMode("DBConnectTimeout", "60");
  Frozen server(SharedPg()->Pid());
  ASSERT_TRUE(server.ok());
  auto db = MakeDb();
  const auto start = Clock::now();
  EXPECT_FALSE(db->ConnectIdentityDb());
  EXPECT_LT(Since(start), kWindowBound);
  EXPECT_TRUE(db->DbConnecting());
  EXPECT_FALSE(db->DbConnected());
  EXPECT_EQ(tip_.calls, kStartTips);

  // A card meanwhile: shown as not connected at once, the card's own status
  // kept, and no second attempt.
  tip_.calls.clear();
  PutCard();
  allowed_ = 1;
  const auto card = Clock::now();
  EXPECT_FALSE(db->ConnectBeforeLookup());
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_LT(Since(card), kWindowBound);
  EXPECT_EQ(record_.Department, kNotConnected);
  EXPECT_EQ(record_.StatusText, "正常");
  EXPECT_EQ(allowed_, 0);
  EXPECT_TRUE(tip_.calls.empty());

  // The server answers again: the attempt under way logs in and says so.
  server.Thaw();
  EXPECT_TRUE(PumpUntil([&] { return !db->DbConnecting(); }, 15000));
  EXPECT_TRUE(db->DbConnected());
  EXPECT_EQ(tip_.calls, (Calls{"set:Varnok", "show:3000"}));
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");
  EXPECT_EQ(record_.Department, "计算机学院");
  EXPECT_EQ(allowed_, 1);
}

TEST_P(SilentServerTest, AServerGoingSilentInASessionHoldsNoCardUp) {
  auto db = MakeDb();
  ASSERT_TRUE(db->ConnectIdentityDb());
  const std::optional<int32_t> backend = db->CallOnConnection(
      [](AdoConnection& c) { return c.Execute("Select pg_backend_pid() AS pid")->Collect("pid").AsInt32(); });
  ASSERT_TRUE(backend);
  Frozen session(*backend);
  ASSERT_TRUE(session.ok());

  PutCard();
  allowed_ = 1;
  auto start = Clock::now();
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_LT(Since(start), kWindowBound);
  EXPECT_EQ(record_.Department, kNotConnected);
  EXPECT_EQ(record_.StatusText, "正常");
  EXPECT_EQ(allowed_, 0);
  EXPECT_FALSE(db->DbConnected());

  // The next card does not queue behind the statement that hangs; neither
  // does anybody else's job.
  PutCard();
  start = Clock::now();
  EXPECT_FALSE(db->LookupClassic());
  EXPECT_EQ(record_.Department, kNotConnected);
  JobOutcome outcome = JobOutcome::Done;
  EXPECT_FALSE(db->CallOnConnection([](AdoConnection&) { return 1; }, milliseconds(0), &outcome));
  EXPECT_EQ(outcome, JobOutcome::NotConnected);
  EXPECT_LT(Since(start), milliseconds(300));

  // The server answers again: the next card connects first and is verified.
  session.Thaw();
  tip_.calls.clear();
  PutCard();
  EXPECT_TRUE(db->ConnectBeforeLookup());
  EXPECT_EQ(tip_.calls, kSuccessTips);
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");
  EXPECT_EQ(allowed_, 1);
}

INSTANTIATE_TEST_SUITE_P(Db, SilentServerTest, ::testing::Values(Backend::Postgres, Backend::PgOdbc),
                         BackendParamName);

class SilentPgTest : public SilentServerTest {};

TEST_P(SilentPgTest, AfterAFailedLogInTheAttemptsGoOnInTheBackground) {
  settings_.DBConfirm = 2;  // the database is asked for
  SetSysMode("DBConnectTimeout", "2");
  Frozen server(SharedPg()->Pid());
  ASSERT_TRUE(server.ok());
  auto db = MakeDb();
  EXPECT_FALSE(db->ConnectIdentityDb());
  ASSERT_TRUE(PumpUntil([&] { return !db->DbConnecting(); }, 10000));
  EXPECT_EQ(tip_.calls, kFailureTips);
  EXPECT_FALSE(db->DbConnected());

  // A card shortly after makes no attempt of its own.
  tip_.calls.clear();
  PutCard();
  const auto card = Clock::now();
  EXPECT_FALSE(db->ConnectBeforeLookup());
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_LT(Since(card), milliseconds(300));
  EXPECT_EQ(record_.Department, kNotConnected);
  EXPECT_TRUE(tip_.calls.empty());

  // The server comes back; a few seconds later, with no card, the
  // background attempt logs in, and the next card is verified.
  server.Thaw();
  const auto back = Clock::now();
  EXPECT_TRUE(PumpUntil([&] { return db->DbConnected(); }, 15000));
  EXPECT_GE(Since(back), milliseconds(1000));
  EXPECT_EQ(tip_.calls, kSuccessTips);
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");

  // Closed at Exit: no more attempts.
  db->CloseAll();
  tip_.calls.clear();
  PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(tip_.calls.empty());
  EXPECT_FALSE(db->DbConnected());
}

TEST_P(SilentPgTest, SettingsSavedDuringALogInTakeOverFromIt) {
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  WriteConnectionSettings("127.0.0.1:" + std::to_string(silent.port()), kPgDatabase, kPgUser, kPgPassword);
  // Long enough that the hanging log-in outlasts the second call's wait as
  // well, however slowly the machine runs.
  SetSysMode("DBConnectTimeout", "4");
  auto db = MakeDb();
  EXPECT_FALSE(db->ConnectIdentityDb());
  EXPECT_TRUE(db->DbConnecting());

  // Saved with the right server while that log-in hangs: a new attempt
  // follows it, and its outcome is the one reported.
  WriteConnectionSettings(SharedPg()->HostPort(), kPgDatabase, kPgUser, kPgPassword);
  tip_.calls.clear();
  const auto start = Clock::now();
  EXPECT_FALSE(db->ConnectIdentityDb());
  EXPECT_LT(Since(start), kWindowBound);
  EXPECT_EQ(tip_.calls, kStartTips);
  EXPECT_TRUE(PumpUntil([&] { return !db->DbConnecting(); }, 10000));
  EXPECT_TRUE(db->DbConnected());
  EXPECT_EQ(tip_.calls, kSuccessTips);
  // The first attempt's failure is in the run log.
  EXPECT_NE(LogText().find("|100|与身份库进行连接 ..."), std::string::npos) << LogText();
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "正常");

  // Asked again with the same settings while connected: one attempt, as before.
  tip_.calls.clear();
  EXPECT_TRUE(db->ConnectIdentityDb());
  EXPECT_EQ(tip_.calls, kSuccessTips);
}

TEST_P(SilentPgTest, BoundStatementsStayPreparedForTheConnectionsLife) {
  InsertClassic(ClassicRow{});
  auto db = MakeDb();
  ASSERT_TRUE(db->ConnectIdentityDb());
  auto kept = [&] {
    return db->CallOnConnection([](AdoConnection& c) {
      return c.Execute("Select count(*) AS n From pg_prepared_statements Where statement Like '%v_depment%'")
          ->Collect("n")
          .AsInt32();
    });
  };
  for (int i = 0; i < 3; ++i) {
    PutCard();
    ASSERT_TRUE(db->LookupClassic());
    EXPECT_EQ(record_.Department, "计算机学院");
    // Prepared once, and still there after each lookup.
    EXPECT_EQ(kept(), std::optional<int32_t>(1));
  }
  // A new connection prepares afresh.
  ASSERT_TRUE(db->ConnectIdentityDb());
  EXPECT_EQ(kept(), std::optional<int32_t>(0));
  PutCard();
  ASSERT_TRUE(db->LookupClassic());
  EXPECT_EQ(kept(), std::optional<int32_t>(1));
}

INSTANTIATE_TEST_SUITE_P(Db, SilentPgTest, ::testing::Values(Backend::Postgres), BackendParamName);

// ------------------------------------------------------- the job interface

class JobTest : public BackendTest {};

TEST_P(JobTest, RunsOnTheConnectionsThreadWithABoundedWait) {
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  JobOutcome outcome = JobOutcome::Done;
  bool ran = false;
  EXPECT_FALSE(db.CallOnConnection([&ran](AdoConnection&) { return ran = true; }, milliseconds(0), &outcome));
  EXPECT_EQ(outcome, JobOutcome::NotConnected);
  EXPECT_FALSE(ran);

  ASSERT_TRUE(db.ConnectIdentityDb());
  const auto caller = std::this_thread::get_id();
  const auto n = db.CallOnConnection([caller](AdoConnection& c) {
    EXPECT_NE(std::this_thread::get_id(), caller);
    return c.Execute("Select count(*) AS n From T_Depment")->Collect("n").AsInt32();
  });
  EXPECT_EQ(n, std::optional<int32_t>(2));

  // A data-access error in the job reaches the caller; the connection stays.
  uint32_t code = 0;
  try {
    db.RunOnConnection([](AdoConnection& c) { c.Execute("Select nosuchcolumn From T_Depment"); });
  } catch (const verify::ComError& e) {
    code = e.hr;
  }
  EXPECT_EQ(code, verify::kHrBadStatement);
  EXPECT_TRUE(db.DbConnected());

  // A job that takes longer than its wait: the caller goes on, the answer
  // is dropped, and jobs after it are refused until it is done.
  auto gate = std::make_shared<Gate>();
  const auto start = Clock::now();
  EXPECT_FALSE(db.CallOnConnection(
      [gate](AdoConnection&) {
        gate->WaitOpen();
        return 7;
      },
      milliseconds(100), &outcome));
  EXPECT_EQ(outcome, JobOutcome::TimedOut);
  EXPECT_LT(Since(start), milliseconds(500));
  EXPECT_EQ(db.RunOnConnection([](AdoConnection&) {}), JobOutcome::Busy);
  gate->Open();
  EXPECT_TRUE(PumpUntil([&] { return db.RunOnConnection([](AdoConnection&) {}) == JobOutcome::Done; }, 3000));

  // Posted jobs run in order, with the open connection.
  auto seen = std::make_shared<std::vector<int>>();
  for (int i = 0; i < 3; ++i)
    db.PostToConnection([seen, i](AdoConnection* c) {
      if (c && c->State() == verify::adStateOpen) seen->push_back(i);
    });
  EXPECT_EQ(db.RunOnConnection([](AdoConnection&) {}), JobOutcome::Done);
  EXPECT_EQ(*seen, (std::vector<int>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Db, JobTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendParamName);

}  // namespace
}  // namespace varnok::test

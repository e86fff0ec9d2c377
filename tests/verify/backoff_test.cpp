// The background log-ins after a failed one, on a real PostgreSQL server: a
// refused password backs off from 5 s to 5 minutes and is logged once per
// change; an explicit attempt tries at once and starts afresh; a server that
// is not there keeps its 5 s. The schedule runs on a timer of the test's, so
// no test waits for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/manual_retry_timer.h"
#include "verify/identity_db.h"

namespace varnok::test {
namespace {

constexpr const char* kWrongPassword = "Wr0ng-Pa55";

size_t Lines(const std::string& log, const std::string& what = "\r\n") {
  size_t n = 0;
  for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
  return n;
}

class BackoffTest : public DbFixture {
 protected:
  void SetUp() override {
    Prepare(Backend::Postgres);
    if (HasFatalFailure()) return;
    settings_.DBConfirm = 2;  // the database is asked for
    verify::IdentityDbServices services = Services();
    services.retryTimers = ManualRetryTimer::Factory(timer_);
    identity_ = std::make_unique<verify::CIdentityDb>(tip_, settings_, record_, allowed_, std::move(services));
  }
  void TearDown() override {
    identity_.reset();
    DbFixture::TearDown();
  }
  void UseWrongPassword() { WriteConnectionSettings(SharedPg()->HostPort(), kPgDatabase, kPgUser, kWrongPassword); }
  void UseServerThatIsDown() {
    WriteConnectionSettings("127.0.0.1:" + std::to_string(FreeLocalPort()), kPgDatabase, kPgUser, kPgPassword);
  }
  // The first attempt, as at start-up.
  void ConnectAndFail() {
    EXPECT_FALSE(identity_->ConnectIdentityDb());
    ASSERT_TRUE(PumpUntil([&] { return !identity_->DbConnecting(); }, 10000));
    EXPECT_FALSE(identity_->DbConnected());
  }
  // The background attempt that is due; waits for its outcome.
  void Fire() {
    ASSERT_TRUE(timer_->active);
    ASSERT_TRUE(timer_->due);
    timer_->active = false;
    timer_->due();
    ASSERT_TRUE(PumpUntil([&] { return !identity_->DbConnecting(); }, 10000));
  }

  std::shared_ptr<TimerLog> timer_ = std::make_shared<TimerLog>();
  std::unique_ptr<verify::CIdentityDb> identity_;
};

TEST_F(BackoffTest, ARefusedPasswordBacksOffToFiveMinutesAndIsLoggedOncePerChange) {
  UseWrongPassword();
  ConnectAndFail();
  EXPECT_EQ(timer_->starts, std::vector<long>{5000});
  std::string log = LogText();
  EXPECT_EQ(Lines(log), 2u) << log;
  EXPECT_EQ(Lines(log, "|10|正在连接数据库服务器 『"), 1u) << log;
  EXPECT_EQ(Lines(log, "|100|与身份库进行连接 ..."), 1u) << log;
  EXPECT_NE(log.find("(28P01)"), std::string::npos) << log;
  EXPECT_EQ(log.find(kWrongPassword), std::string::npos) << log;

  // Refused again and again: each wait twice the last, up to 5 minutes,
  // and nothing new in the log.
  for (int i = 0; i < 8; ++i) Fire();
  EXPECT_EQ(timer_->starts,
            (std::vector<long>{5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
  EXPECT_EQ(LogText(), log);

  // A card meanwhile, however long after, makes no attempt of its own.
  tip_.calls.clear();
  PutCard();
  clock_->Advance(std::chrono::seconds(299));
  EXPECT_FALSE(identity_->ConnectBeforeLookup());
  EXPECT_FALSE(identity_->DbConnecting());
  EXPECT_TRUE(tip_.calls.empty());
  EXPECT_EQ(timer_->starts.size(), 9u);

  // The account is given that password on the server: the next attempt
  // logs in, and the log says so once.
  ASSERT_TRUE(SharedPg()->Psql(std::string("ALTER ROLE ") + kPgUser + " PASSWORD '" + kWrongPassword + "'"));
  Fire();
  EXPECT_TRUE(identity_->DbConnected());
  EXPECT_FALSE(timer_->active);
  log = LogText();
  EXPECT_EQ(Lines(log), 3u) << log;
  EXPECT_EQ(Lines(log, "|10|"), 2u) << log;
  EXPECT_EQ(log.find(kWrongPassword), std::string::npos) << log;
  // The server's own password back for whatever runs after.
  std::string quoted;
  for (const char* c = kPgPassword; *c; ++c) quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
  EXPECT_TRUE(SharedPg()->Psql(std::string("ALTER ROLE ") + kPgUser + " PASSWORD '" + quoted + "'"));
}

TEST_F(BackoffTest, AnExplicitAttemptTriesAtOnceAndStartsTheBackOffAfresh) {
  UseWrongPassword();
  ConnectAndFail();
  Fire();
  Fire();
  EXPECT_EQ(timer_->starts, (std::vector<long>{5000, 10000, 20000}));
  const size_t before = Lines(LogText());

  // The settings saved (or the operator's command): an attempt at once,
  // logged as any first one, and the back-off from 5 s again.
  ConnectAndFail();
  EXPECT_EQ(timer_->starts, (std::vector<long>{5000, 10000, 20000, 5000}));
  EXPECT_EQ(Lines(LogText()), before + 2) << LogText();
  Fire();
  EXPECT_EQ(timer_->starts.back(), 10000);
  EXPECT_EQ(Lines(LogText()), before + 2) << LogText();

  // Saved with the right password: connected at once.
  WriteConnectionSettings(SharedPg()->HostPort(), kPgDatabase, kPgUser, kPgPassword);
  EXPECT_TRUE(identity_->ConnectIdentityDb());
  EXPECT_FALSE(timer_->active);
}

TEST_F(BackoffTest, AServerThatIsNotThereKeepsItsFiveSecondRetry) {
  // Refused first, then the server is gone: a change, logged once, and from
  // then on the retry of any other failure, logged as before.
  UseWrongPassword();
  ConnectAndFail();
  Fire();
  const std::string refused = LogText();
  EXPECT_EQ(Lines(refused), 2u) << refused;

  UseServerThatIsDown();
  Fire();
  std::string log = LogText();
  EXPECT_EQ(Lines(log), 3u) << log;
  EXPECT_EQ(Lines(log, "|100|与身份库进行连接 ..."), 2u) << log;
  for (int i = 0; i < 3; ++i) Fire();
  EXPECT_EQ(timer_->starts, (std::vector<long>{5000, 10000, 5000, 5000, 5000, 5000}));
  log = LogText();
  EXPECT_EQ(Lines(log), 3u + 3 * 2) << log;

  // Shortly after a failure a card makes no attempt of its own; after the
  // retry's 5 s it may, as before.
  tip_.calls.clear();
  EXPECT_FALSE(identity_->ConnectBeforeLookup());
  EXPECT_TRUE(tip_.calls.empty());
  clock_->Advance(std::chrono::seconds(6));
  EXPECT_FALSE(identity_->ConnectBeforeLookup());
  EXPECT_FALSE(tip_.calls.empty());
  EXPECT_EQ(Lines(LogText()), 3u + 4 * 2) << LogText();
}

}  // namespace
}  // namespace varnok::test

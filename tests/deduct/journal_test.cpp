// The journal: no debit on a card without its row reaching the database,
// against a real PostgreSQL server, real kills and real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "deduct/forwarder.h"
#include "deduct_fixture.h"
#include "support/run_program.h"

namespace varnok::test {
namespace {

using deduct::DeductBoxIcon;
using deduct::JournalState;

class JournalTest : public DeductTest {
 protected:
  void ReopenFixtureDb() {
    db_.close();
    ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
  }
  size_t Count(JournalState s) { return journal_.Entries({s}).size(); }
};
INSTANTIATE_TEST_SUITE_P(Db, JournalTest, ::testing::Values(Backend::Postgres), BackendParamName);

class JournalFileTest : public DeductTest {};
INSTANTIATE_TEST_SUITE_P(Db, JournalFileTest, ::testing::Values(Backend::Sqlite), BackendParamName);

TEST_P(JournalTest, ARowTheStoppedServerRefusedIsSentOnceItIsBack) {
  PgServer* pg = SharedPg();
  ASSERT_TRUE(identity_->ConnectIdentityDb());
  PlaceCard({{"subsidy", "600"}});
  ASSERT_TRUE(Read());
  Dialog().show();
  ASSERT_TRUE(pg->Stop());
  tip_.calls.clear();
  Debit("5");
  ASSERT_FALSE(boxes_.empty());
  // The card is debited in full: the box says so, lest the operator charge again.
  const std::string taken =
      "卡片已扣款 5.00 元(补助钱包 5.00 元)，扣款记录已保存在本机，将在数据库连通后自动补传，请勿重复扣款";
  EXPECT_EQ(boxes_.back(), (Box{WithLine(deduct::kBoxStoreFailed, taken), DeductBoxIcon::Stop}));
  EXPECT_EQ(Dialog().Edit(deduct::kIdAmount)->text(), "");
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_EQ(CardValue("subsidy"), "100");  // the card is debited
  EXPECT_EQ(Count(JournalState::Pending), 1u);
  EXPECT_NE(std::find(tip_.calls.begin(), tip_.calls.end(), std::string("set:") + deduct::kKeptForSending),
            tip_.calls.end());
  EXPECT_NE(LogText().find(deduct::kKeptForSending), std::string::npos);
  // Pressed again, it does not debit the card a second time without a read.
  Debit("5");
  EXPECT_EQ(boxes_.back(), (Box{WithLine(deduct::kBoxBadState, taken), DeductBoxIcon::Exclamation}));
  EXPECT_EQ(CardValue("subsidy"), "100");

  // Nothing goes while the server is away.
  EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 0);
  EXPECT_EQ(Count(JournalState::Pending), 1u);

  ASSERT_TRUE(pg->Start()) << pg->error();
  ASSERT_TRUE(identity_->ConnectIdentityDb());
  EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 1);
  EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 0);
  EXPECT_EQ(Count(JournalState::Pending), 0u);
  EXPECT_EQ(Count(JournalState::Done), 1u);
  ReopenFixtureDb();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("opfare"), "500");
  EXPECT_EQ(rows[0].at("oddfare"), "100");
}

// A split whose subsidy row meets a stopped server: 32.51 is on the card, the
// retry takes only the 27.62 still due, and both rows go once it is back.
TEST_P(JournalTest, ASplitWhoseRowsWaitForTheServerTakesTheChargeOnce) {
  PgServer* pg = SharedPg();
  ASSERT_TRUE(identity_->ConnectIdentityDb());
  PlaceCard({{"subsidy", "3251"}, {"account", "10000"}});
  ASSERT_TRUE(Read());
  Dialog().show();
  ASSERT_TRUE(pg->Stop());
  Debit("60.13");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxStoreFailed,
                                     "本次收费 60.13 元，已扣 补助钱包 32.51 元(记录已保存在本机，待补传)，尚欠 27.62 "
                                     "元；扣款金额已改为尚欠金额，请重新读卡后扣款，只扣尚欠部分"),
                            DeductBoxIcon::Stop}));
  EXPECT_EQ(Dialog().Edit(deduct::kIdAmount)->text(), "27.62");
  EXPECT_NE(LogText().find("扣款中断，卡序列号 1A2B1001"), std::string::npos);
  EXPECT_EQ(CardValue("subsidy"), "0");
  EXPECT_EQ(CardValue("account"), "10000");

  // The retry: the rest, whose row waits too. The whole charge is on the card.
  boxes_.clear();
  ASSERT_TRUE(Read());
  DebitAsShown();
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string taken =
      "卡片已扣款 60.13 元(补助钱包 32.51 元、账户钱包 27.62 元)，扣款记录已保存在本机，将在数据库连通后自动补传，"
      "请勿重复扣款";
  EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxStoreFailed, taken), DeductBoxIcon::Stop}));
  EXPECT_EQ(CardValue("account"), "7238");
  EXPECT_EQ(Dialog().Edit(deduct::kIdAmount)->text(), "");

  // Read and typed again, it takes nothing more.
  boxes_.clear();
  ASSERT_TRUE(Read());
  Debit("60.13");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxChargeTaken, taken), DeductBoxIcon::Stop}));
  EXPECT_EQ(CardValue("account"), "7238");
  EXPECT_EQ(Count(JournalState::Pending), 2u);

  ASSERT_TRUE(pg->Start()) << pg->error();
  ASSERT_TRUE(identity_->ConnectIdentityDb());
  EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 2);
  ReopenFixtureDb();
  ExpectRows({{1, 3251, 0, 2}, {0, 2762, 7238, 4}});
}

// The commit reached the server, its answer did not.
class AnswerLost : public deduct::DeductionDb {
 public:
  explicit AnswerLost(deduct::DeductionDb& d) : d_(d) {}
  Outcome Run(const Job& job, bool connect, const char* label) override {
    const Outcome o = d_.Run(job, connect, label);
    return o == Outcome::Done && lose-- > 0 ? Outcome::TimedOut : o;
  }
  bool Connected() const override { return d_.Connected(); }
  int lose = 1;

 private:
  deduct::DeductionDb& d_;
};

TEST_P(JournalTest, ACommitWhoseAnswerWasLostIsNeverStoredTwice) {
  AnswerLost lost(*rows_);
  Dialog(&lost);
  PlaceCard({{"subsidy", "300"}, {"account", "1000"}});
  ASSERT_TRUE(Read());
  Debit("5");  // the split: the subsidy row's answer is lost
  EXPECT_EQ(boxes_.back().FirstLine(), deduct::kBoxStoreFailed);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Count(JournalState::Pending), 1u);
  EXPECT_EQ(CardValue("subsidy"), "0");
  EXPECT_EQ(CardValue("account"), "1000");  // the debit ended after the subsidy part

  EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 1);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Count(JournalState::Pending), 0u);

  // The card system's key refuses a second row of the same purse write.
  QSqlQuery q(db_);
  EXPECT_FALSE(q.exec("INSERT INTO Rec_Cust_Acc (TermID, SamCardNo, SamTradeNo) SELECT TermID, SamCardNo, "
                      "SamTradeNo FROM Rec_Cust_Acc"));
}

struct KillCase {
  const char* point;
  bool cardDebited;
  size_t unconfirmed;  // reported at the next start
  int rowsAfterStart;
};

TEST_P(JournalTest, AKilledDeductionIsSentOrReportedAtTheNextStart) {
  const KillCase cases[] = {
      {"before-write", false, 1, 0},
      {"after-write", true, 1, 0},
      {"before-insert", true, 0, 1},
      {"after-commit", true, 0, 1},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.point);
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    std::filesystem::remove(JournalPath());
    std::filesystem::remove(JournalPath().string() + "-wal");
    std::filesystem::remove(JournalPath().string() + "-shm");
    PlaceCard({{"subsidy", "600"}});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(CRASH_HELPER, CRASH_HELPER, c.point, "5", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(CardValue("subsidy"), c.cardDebited ? "100" : "600");

    // The next start.
    deduct::CDeductJournal journal;
    ASSERT_TRUE(journal.Open(JournalPath().string())) << journal.Error();
    std::vector<std::string> shown;
    EXPECT_EQ(deduct::ReportUnconfirmedWrites(journal, [&](const std::string& t) { shown.push_back(t); }),
              static_cast<int>(c.unconfirmed));
    EXPECT_EQ(shown.size(), c.unconfirmed ? 1u : 0u);
    ASSERT_TRUE(identity_->DbConnected() || identity_->ConnectIdentityDb());
    deduct::SendPendingRows(journal, *rows_);
    EXPECT_EQ(RowCount(), c.rowsAfterStart);
    EXPECT_TRUE(journal.Entries({JournalState::Pending, JournalState::Started}).empty());
    EXPECT_EQ(journal.Entries({JournalState::Unconfirmed}).size(), c.unconfirmed);
    // Reported once; a second start finds nothing new.
    EXPECT_EQ(deduct::ReportUnconfirmedWrites(journal, {}), 0);
    if (c.unconfirmed) {
      EXPECT_NE(LogText().find("写卡结果未知"), std::string::npos);
      const auto u = journal.Entries({JournalState::Unconfirmed});
      EXPECT_EQ(u[0].Row.OpFare, 500);
      EXPECT_EQ(u[0].Row.Tac, 0);
    }
  }
}

// Money on cards against rows in the database, over many debits some of
// which meet a stopped server.
TEST_P(JournalTest, EveryDebitOnTheCardEndsUpAsExactlyOneRow) {
  PgServer* pg = SharedPg();
  ASSERT_TRUE(identity_->ConnectIdentityDb());
  PlaceCard({{"subsidy", "1000"}, {"account", "5000"}});
  int debited = 0;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      ASSERT_TRUE(pg->Stop());
    }
    if (i == 6) {
      ASSERT_TRUE(pg->Start());
      ASSERT_TRUE(identity_->ConnectIdentityDb());
    }
    ASSERT_TRUE(Read());
    Debit("3.5");
    EndCharge();  // every round is a charge of its own
    debited += 350;
  }
  deduct::SendPendingRows(journal_, *rows_);
  ReopenFixtureDb();
  QSqlQuery q(db_);
  ASSERT_TRUE(q.exec("SELECT COALESCE(SUM(OpFare), 0), COUNT(*), COUNT(DISTINCT SamTradeNo) FROM Rec_Cust_Acc"));
  ASSERT_TRUE(q.next());
  const int onCard = 6000 - std::stoi(CardValue("subsidy")) - std::stoi(CardValue("account"));
  EXPECT_EQ(onCard, debited);
  EXPECT_EQ(q.value(0).toInt(), onCard);
  EXPECT_EQ(q.value(1).toInt(), q.value(2).toInt());
  EXPECT_TRUE(journal_.Entries({JournalState::Pending, JournalState::Started}).empty());
}

TEST_P(JournalFileTest, ANewJournalIsTheOwnersOnly) {
  ASSERT_TRUE(journal_.Open(JournalPath().string())) << journal_.Error();
  struct stat st;
  ASSERT_EQ(::stat(JournalPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  PlaceCard();
  ASSERT_TRUE(Read());
  Debit("1");
  for (const char* side : {"-wal", "-shm"}) {
    if (::stat((JournalPath().string() + side).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 077, 0u) << side;
    }
  }
}

TEST_P(JournalFileTest, ADamagedJournalStopsDeductionsAndIsKept) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string otherDb;
  {
    // An SQLite file that is not a journal.
    const auto other = home_ / "other.db";
    {
      QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "other");
      d.setDatabaseName(QString::fromStdString(other.string()));
      ASSERT_TRUE(d.open());
      QSqlQuery(d).exec("CREATE TABLE entry (id INTEGER)");
      d.close();
    }
    QSqlDatabase::removeDatabase("other");
    otherDb = ReadFile(other);
  }
  const Case cases[] = {
      {"not a database", std::string(4096, 'x')},
      {"another database", otherDb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(JournalPath(), c.bytes);
    deduct::CDeductJournal journal;
    EXPECT_FALSE(journal.Open(JournalPath().string()));
    EXPECT_FALSE(journal.Error().empty());
    EXPECT_TRUE(ReadFile(JournalPath()) == c.bytes);
  }
  // The dialog on the damaged journal.
  ASSERT_FALSE(journal_.Open(JournalPath().string()));
  PlaceCard();
  ASSERT_TRUE(Read());
  Debit("1");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.rfind(deduct::kBoxJournalUnusable, 0), 0u);
  EXPECT_EQ(boxes_[0].icon, DeductBoxIcon::Stop);
  EXPECT_EQ(CardValue("subsidy"), "300");
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(ReadFile(JournalPath()) == otherDb);
}

// The listing tool's output (standard output, then errors) and exit status.
std::string RunTool(const std::vector<std::string>& args, int* exitCode) {
  const ProgramRun run = RunProgram(JOURNAL_TOOL, args);
  *exitCode = run.exit;
  return run.out + run.err;
}

TEST_P(JournalFileTest, TheListingShowsWhatIsNotSettled) {
  ASSERT_TRUE(journal_.Open(JournalPath().string()));
  deduct::DeductionRow row;
  row.CardNo = 2001;
  row.OpFare = 111;
  const auto done = journal_.Begin(row, 0x1001);
  journal_.MarkWritten(*done, 1, 2);
  journal_.MarkDone(*done);
  row.OpFare = 222;
  const auto pending = journal_.Begin(row, 0x1002);
  journal_.MarkWritten(*pending, 3, 4);
  row.OpFare = 333;
  journal_.Begin(row, 0x1003);
  const std::string before = ReadFile(JournalPath());

  int rc = -1;
  std::string out = RunTool({"--file", JournalPath().string()}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("amount 111"), std::string::npos) << out;
  EXPECT_NE(out.find("pending"), std::string::npos) << out;
  EXPECT_NE(out.find("amount 222"), std::string::npos) << out;
  EXPECT_NE(out.find("started"), std::string::npos) << out;
  EXPECT_NE(out.find("amount 333"), std::string::npos) << out;
  EXPECT_NE(out.find("1 pending, 1 unconfirmed"), std::string::npos) << out;
  out = RunTool({"--all", "--file", JournalPath().string()}, &rc);
  EXPECT_NE(out.find("amount 111"), std::string::npos) << out;
  EXPECT_TRUE(ReadFile(JournalPath()) == before);

  out = RunTool({"--file", (home_ / "missing.db").string()}, &rc);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_FALSE(std::filesystem::exists(home_ / "missing.db"));
}

}  // namespace
}  // namespace varnok::test

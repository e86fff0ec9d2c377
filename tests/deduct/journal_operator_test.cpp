// The operator of every purse write: in the journal (a column that journals
// made before it get when they are opened) and in the run log.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "deduct_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

using deduct::CDeductJournal;
using deduct::JournalState;

class OperatorRecordTest : public DeductTest {};
INSTANTIATE_TEST_SUITE_P(Db, OperatorRecordTest, ::testing::Values(Backend::Sqlite), BackendParamName);

TEST_P(OperatorRecordTest, EveryPurseWriteNamesTheOperatorInTheJournalAndTheLog) {
  // A split: one write to each purse, both by op01; then one from the
  // account purse with nobody logged in.
  operator_ = "op01";
  PlaceCard({{"subsidy", "300"}, {"account", "1000"}});
  ASSERT_TRUE(Read());
  Dialog().show();
  Debit("5");
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text.rfind(deduct::kBoxDebited, 0), 0u);
  operator_.clear();
  ASSERT_TRUE(Read());
  Dialog().show();
  Debit("1");

  const auto entries = journal_.Entries({JournalState::Done});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Operator, "op01");
  EXPECT_EQ(entries[1].Operator, "op01");
  EXPECT_EQ(entries[2].Operator, "");
  // Stored as NULL, not as an empty name.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("operator-check"));
    db.setDatabaseName(QString::fromStdString(JournalPath().string()));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM entry WHERE Operator IS NULL")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
  }
  QSqlDatabase::removeDatabase(QStringLiteral("operator-check"));

  // The administrator's listing names them too.
  const ProgramRun listing = RunProgram(JOURNAL_TOOL, {"--all", "--file", JournalPath().string()});
  EXPECT_EQ(listing.exit, 0) << listing.err;
  size_t named = 0;
  for (auto at = listing.out.find(" operator op01"); at != std::string::npos;
       at = listing.out.find(" operator op01", at + 1))
    ++named;
  EXPECT_EQ(named, 2u) << listing.out;

  const std::string log = ReadRunLog(std::filesystem::current_path());
  const auto first = log.find("扣款写卡成功 (钱包 1, 金额 300, 卡号 2001, SAM交易号 1, 操作员 op01)");
  const auto second = log.find("扣款写卡成功 (钱包 0, 金额 200, 卡号 2001, SAM交易号 2, 操作员 op01)");
  const auto third = log.find("扣款写卡成功 (钱包 0, 金额 100, 卡号 2001, SAM交易号 3, 操作员 未登录)");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(third, std::string::npos) << log;
  EXPECT_TRUE(first < second && second < third) << log;
}

// A journal made before the operator column: its entries survive, it gets
// the column, and a listing (read-only) of one that has not got it yet works.
TEST(JournalOperatorColumn, AnOlderJournalIsKeptAndGetsTheColumn) {
  TempDir dir;
  const std::string path = (dir / "DeductJournal.db").string();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-journal"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const char* sql : {
             "CREATE TABLE entry (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL, created TEXT NOT "
             "NULL, changed TEXT NOT NULL, card_serial INTEGER NOT NULL, TermID INTEGER NOT NULL, SamCardNo INTEGER "
             "NOT NULL, IsCpuCard INTEGER NOT NULL, CustomerId INTEGER NOT NULL, CardNo INTEGER NOT NULL, CardSn "
             "INTEGER NOT NULL, SumFare INTEGER NOT NULL, MngFare INTEGER NOT NULL, OddFare INTEGER NOT NULL, OpFare "
             "INTEGER NOT NULL, OpCount INTEGER NOT NULL, Opdt TEXT NOT NULL, WalletType INTEGER NOT NULL, SamTradeNo "
             "INTEGER NOT NULL, Tac INTEGER NOT NULL, CardASN INTEGER NOT NULL, AccCode INTEGER NOT NULL)",
             "CREATE INDEX entry_state ON entry (state, id)",
             "INSERT INTO entry VALUES (1, 1, '2026-01-02 03:04:05', '2026-01-02 03:04:05', 4660, 7, 0, 0, 1001, "
             "2002, 1, 5000, 0, 4500, 500, 3, '2026-01-02 03:04:05', 1, 11, 22, 0, 0)",
             "PRAGMA application_id=1447316017", "PRAGMA user_version=1"})
      ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old-journal"));

  {
    CDeductJournal listing;
    ASSERT_TRUE(listing.Open(path, true)) << listing.Error();
    const auto pending = listing.Entries({JournalState::Pending});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Operator, "");
  }
  CDeductJournal journal;
  ASSERT_TRUE(journal.Open(path)) << journal.Error();
  auto pending = journal.Entries({JournalState::Pending});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Row.SumFare, 5000);
  EXPECT_EQ(pending[0].Row.SamTradeNo, 11);
  const auto id = journal.Begin(pending[0].Row, 4660, "admin");
  ASSERT_TRUE(id.has_value()) << journal.Error();
  ASSERT_TRUE(journal.MarkWritten(*id, 1, 2));
  pending = journal.Entries({JournalState::Pending});
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].Operator, "");
  EXPECT_EQ(pending[1].Operator, "admin");
}

}  // namespace
}  // namespace varnok::test

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deduct/journal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;
using deduct::CDeductJournal;
using deduct::JournalState;

// A journal as the program leaves it after a day at the counter, closed:
// entries done (#1), pending (#2), refused (#3), unconfirmed (#4, #5).
class JournalTool : public ::testing::Test {
 protected:
  void SetUp() override {
    CDeductJournal j;
    ASSERT_TRUE(j.Open(Path())) << j.Error();
    deduct::DeductionRow row;
    row.CustomerId = 1001;
    row.CardNo = 2001;
    row.Opdt = "2026-12-26 09:30:00";
    auto add = [&](int fare) {
      row.OpFare = fare;
      return *j.Begin(row, 0x1001);
    };
    const int64_t done = add(101), pending = add(202), refused = add(303), lost = add(404), other = add(505);
    j.MarkWritten(done, 7, 8);
    j.MarkDone(done);
    j.MarkWritten(pending, 9, 10);
    j.MarkRefused(refused);
    j.MarkUnconfirmed(lost, 11, 12);
    j.MarkUnconfirmed(other, 0, 0);
  }
  std::string Path() const { return (tmp_ / "DeductJournal.db").string(); }
  ProgramRun Tool(std::vector<std::string> args) {
    args.insert(args.end(), {"--file", Path()});
    return RunProgram(JOURNAL_TOOL, args);
  }
  // The files SQLite keeps beside a journal while a connection is open.
  std::vector<std::string> SideFiles() const {
    std::vector<std::string> out;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      if (fs::exists(Path() + suffix)) out.push_back(Path() + suffix);
    return out;
  }
  std::vector<deduct::JournalEntry> Entries(JournalState s) {
    CDeductJournal j;
    EXPECT_TRUE(j.Open(Path(), true)) << j.Error();
    return j.Entries({s});
  }
  TempDir tmp_;
};

TEST_F(JournalTool, TheListingLeavesNoSideFilesAndShowsWhatNeedsSomeone) {
  ASSERT_TRUE(SideFiles().empty()) << "the program's journal closed cleanly";
  const std::string before = ReadFile(Path());
  const ProgramRun r = Tool({});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* shown : {"#2 pending", "amount 202", "#4 unconfirmed", "amount 404", "cardno 2001", "card 00001001",
                            "opdt 2026-12-26 09:30:00", "1 pending, 2 unconfirmed\n"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in:\n" << r.out;
  for (const char* hidden : {"amount 101", "amount 303"}) EXPECT_EQ(r.out.find(hidden), std::string::npos) << r.out;
  EXPECT_EQ(SideFiles(), std::vector<std::string>{});
  EXPECT_NE(Tool({"--all"}).out.find("amount 101"), std::string::npos);
  EXPECT_EQ(SideFiles(), std::vector<std::string>{});
  EXPECT_TRUE(ReadFile(Path()) == before) << "the listing changes nothing";
}

// While the program has the journal open, its side files are its own: the
// listing and the settlement leave them, and the program goes on.
TEST_F(JournalTool, WorksBesideTheRunningProgram) {
  CDeductJournal program;
  ASSERT_TRUE(program.Open(Path())) << program.Error();
  ASSERT_FALSE(SideFiles().empty());
  ProgramRun r = Tool({});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("1 pending, 2 unconfirmed\n"), std::string::npos) << r.out;
  r = Tool({"settle", "4", "--note", "checked"});
  EXPECT_EQ(r.exit, 0) << r.err;
  deduct::DeductionRow row;
  row.OpFare = 606;
  ASSERT_TRUE(program.Begin(row, 1).has_value()) << program.Error();
  EXPECT_EQ(program.Entries({JournalState::Started}).size(), 1u);
  EXPECT_FALSE(SideFiles().empty());
}

TEST_F(JournalTool, SettlingKeepsTheEntryOnRecordWithWhenByWhomAndTheNote) {
  const ProgramRun settle = Tool({"settle", "4", "--note", "对账: 卡上已扣 4.04 元, 已补记"});
  ASSERT_EQ(settle.exit, 0) << settle.err;
  EXPECT_NE(settle.out.find("#4 settled "), std::string::npos) << settle.out;
  EXPECT_NE(settle.out.find(": 对账: 卡上已扣 4.04 元, 已补记"), std::string::npos) << settle.out;
  EXPECT_EQ(SideFiles(), std::vector<std::string>{});

  ProgramRun list = Tool({});
  EXPECT_EQ(list.out.find("amount 404"), std::string::npos) << "settled, it needs nobody: " << list.out;
  EXPECT_NE(list.out.find("1 pending, 1 unconfirmed, 1 settled\n"), std::string::npos) << list.out;
  list = Tool({"--all"});
  EXPECT_NE(list.out.find("amount 404"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("已补记"), std::string::npos) << list.out;
  // The entry itself is as it was: unconfirmed, with what the reader gave.
  const auto unconfirmed = Entries(JournalState::Unconfirmed);
  ASSERT_EQ(unconfirmed.size(), 2u);
  EXPECT_EQ(unconfirmed[0].Id, 4);
  EXPECT_EQ(unconfirmed[0].Row.OpFare, 404);
  EXPECT_EQ(unconfirmed[0].Row.Tac, 11);
  // The program still opens it as its journal.
  CDeductJournal program;
  EXPECT_TRUE(program.Open(Path())) << program.Error();
}

TEST_F(JournalTool, SettlesOnlyAnUnconfirmedEntryOnce) {
  ASSERT_EQ(Tool({"settle", "5", "--note", "checked"}).exit, 0);
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  const Case cases[] = {
      {{"settle", "5", "--note", "again"}, 1, "settled already"},
      {{"settle", "2", "--note", "x"}, 1, "Varnok sends it"},
      {{"settle", "1", "--note", "x"}, 1, "is done"},
      {{"settle", "3", "--note", "x"}, 1, "is refused"},
      {{"settle", "99", "--note", "x"}, 1, "no entry #99"},
      {{"settle", "4"}, 2, "--note"},
      {{"settle", "4", "--note", ""}, 2, "--note"},
      {{"settle", "x4", "--note", "x"}, 2, "entry number"},
      {{"settle", "4", "--note", "x", "--all"}, 2, "--all"},
      {{"--note", "x"}, 2, "--note goes with settle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ProgramRun r = Tool(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_NE(Tool({}).out.find("1 pending, 1 unconfirmed, 1 settled\n"), std::string::npos);
  EXPECT_EQ(SideFiles(), std::vector<std::string>{});
}

TEST_F(JournalTool, NeverCreatesOrChangesAFileThatIsNotAJournal) {
  const fs::path missing = tmp_ / "missing.db", other = tmp_ / "other.db";
  WriteFile(other, "not a journal at all, just text");
  for (const fs::path& p : {missing, other}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--file", p.string()}, {"settle", "1", "--note", "x", "--file", p.string()}}) {
      const ProgramRun r = RunProgram(JOURNAL_TOOL, args);
      EXPECT_EQ(r.exit, 1) << r.out << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(ReadFile(other), "not a journal at all, just text");
}

TEST_F(JournalTool, ShowsTheOperatorWhenTheJournalRecordsOne) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "operator");
    db.setDatabaseName(QString::fromStdString(Path()));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The column the program writes the logged-in operator's staff code to.
    ASSERT_TRUE(q.exec("UPDATE entry SET Operator = '1001' WHERE id = 4"));
    db.close();
  }
  QSqlDatabase::removeDatabase("operator");
  const ProgramRun r = Tool({});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("amount 404 balance 0 count 0 opdt 2026-12-26 09:30:00 term 0 sam 0 trade 12 tac 11 operator 1001"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace varnok::test

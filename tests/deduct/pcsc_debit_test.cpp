// Debits through a real pcscd: the deduction dialog over the real reader
// library, a MIFARE Classic card on the rig's virtual reader issued with the
// card tool, the rows in the database and the journal on disk.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "deduct_fixture.h"
#include "support/pcsc_rig.h"
#include "support/run_program.h"
#include "travik.h"

namespace varnok::test {
namespace {

using deduct::DeductBoxIcon;
using deduct::JournalState;

constexpr uint32_t kUid = 0x1A2B1001;

struct Purses {
  int subsidy = -1, subsidyCount = -1, account = -1, accountCount = -1;
  bool operator==(const Purses&) const = default;
};

void PrintTo(const Purses& p, std::ostream* os) {
  *os << "subsidy " << p.subsidy << "/" << p.subsidyCount << ", account " << p.account << "/" << p.accountCount;
}

class PcscDebitTest : public DeductTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    ASSERT_TRUE(rig_.Start()) << rig_.error();
    ASSERT_TRUE(rig_.Export()) << rig_.error();
    // The reader library opens the PC/SC reader the settings name.
    SetSysMode("Reader", "pcsc");
    ASSERT_TRUE(rig_.NewCard(kUid)) << rig_.error();
    ASSERT_TRUE(rig_.Insert()) << rig_.error();
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
    SetUpWorld(dir_->path(), settings_, tip_, record_, allowed_, Services());
  }

  // Issues the card on the reader with the card tool: the fixture's card.
  void Issue() {
    const auto file = dir_->path() / "issue.card";
    WriteFile(file, CardFileText());
    const ProgramRun run = RunProgram(CARD_TOOL, {"put", "--pcsc", "--from", file.string()});
    ASSERT_EQ(run.exit, 0) << run.out << run.err;
  }

  // The purses as the reader library reads them now.
  Purses OnCard() {
    Purses p;
    uint32_t serial = 0;
    if (FindCard(&serial) < 1 || serial != kUid) return p;
    int32_t value = 0;
    if (ReadEPinfo(2, &p.subsidy, &p.subsidyCount, &value, 1) != 0) p.subsidy = -1;
    if (ReadEPinfo(1, &p.account, &p.accountCount, &value, 1) != 0) p.account = -1;
    return p;
  }

  PcscRig rig_;
};
INSTANTIATE_TEST_SUITE_P(Db, PcscDebitTest, ::testing::Values(Backend::Sqlite), BackendParamName);

TEST_P(PcscDebitTest, ADebitChangesThePursesAndCountsAndStoresItsRows) {
  Issue();
  ASSERT_TRUE(Read());
  Dialog().show();
  Debit("5");  // 3.00 of the subsidy, 2.00 of the account
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), (Box{WithLine(deduct::kBoxDebited, "本次扣款 5.00 元(补助钱包 3.00 元、账户钱包 2.00 元)，卡余额 8.00 元"),
                                DeductBoxIcon::Information}));
  EXPECT_EQ(OnCard(), (Purses{0, 2, 800, 4}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("wallettype"), "1");
  EXPECT_EQ(rows[0].at("opfare"), "300");
  EXPECT_EQ(rows[1].at("wallettype"), "0");
  EXPECT_EQ(rows[1].at("opfare"), "200");
  for (const auto& row : rows) EXPECT_NE(row.at("tac"), "0");
  EXPECT_NE(rows[0].at("samtradeno"), rows[1].at("samtradeno"));
  EXPECT_EQ(journal_.Entries({JournalState::Done}).size(), 2u);
  EXPECT_GE(rig_.Beeps().value_or(0), 1);
}

TEST_P(PcscDebitTest, ACardTornAwayDuringTheWriteIsConsistentAndNeverRecordedAsWritten) {
  struct Case {
    const char* name;
    enum PcscRig::Tear at;
    Purses after;  // what the next read shows
  };
  const Case cases[] = {
      {"before the card took it", PcscRig::Tear::Before, {300, 1, 1000, 3}},
      {"after the card took it", PcscRig::Tear::After, {100, 2, 1000, 3}},
  };
  size_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Issue();
    ASSERT_TRUE(Read());
    Dialog().show();
    boxes_.clear();
    ASSERT_TRUE(rig_.Tear(c.at)) << rig_.error();
    Debit("2");  // from the subsidy purse alone
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].FirstLine(), deduct::kBoxWriteUnknown);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_TRUE(journal_.Entries({JournalState::Pending, JournalState::Done, JournalState::Started}).empty());
    const auto unconfirmed = journal_.Entries({JournalState::Unconfirmed});
    ASSERT_EQ(unconfirmed.size(), ++kept);
    EXPECT_EQ(unconfirmed.back().Row.OpFare, 200);
    // What the reader gave for the write stays with it, for the reconciliation.
    EXPECT_NE(unconfirmed.back().Row.SamTradeNo, 0);
    // Back on the reader: the purse is the old one or the new one, whole.
    ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
    ASSERT_TRUE(rig_.Insert()) << rig_.error();
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
    EXPECT_EQ(OnCard(), c.after);
    boxes_.clear();
    EXPECT_TRUE(Read());
    EXPECT_TRUE(boxes_.empty());
    EndCharge();
  }
}

}  // namespace
}  // namespace varnok::test

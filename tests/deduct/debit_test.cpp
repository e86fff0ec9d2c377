// Debits on the virtual reader, with the rows in the database.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include "deduct/forwarder.h"
#include "deduct_fixture.h"
#include "support/forwarding_reader.h"

namespace varnok::test {
namespace {

using deduct::DeductBoxIcon;
using deduct::JournalState;

class DebitTest : public DeductTest {};
INSTANTIATE_TEST_SUITE_P(Db, DebitTest, ::testing::Values(Backend::Sqlite), BackendParamName);

class RowTest : public DeductTest {};
INSTANTIATE_TEST_SUITE_P(Db, RowTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendParamName);

struct PurseCase {
  const char* name;
  int subsidy, account;
  const char* amount;
  std::vector<Written> rows;
  int subsidyAfter, accountAfter;
  const char* line;  // under "扣款成功"
};

// Every successful debit: the purses, the rows, one beep of the reader, and
// a box that tells what was taken and the balance now (the dialog hides).
TEST_P(DebitTest, SubsidyFirstThenAccount) {
  const PurseCase cases[] = {
      {"subsidy only", 600, 1000, "5", {{1, 500, 100, 2}}, 100, 1000,
       "本次扣款 5.00 元(补助钱包 5.00 元)，卡余额 11.00 元"},
      {"a little subsidy", 100, 1000, "5", {{1, 100, 0, 2}, {0, 400, 600, 4}}, 0, 600,
       "本次扣款 5.00 元(补助钱包 1.00 元、账户钱包 4.00 元)，卡余额 6.00 元"},
      {"split", 300, 1000, "5", {{1, 300, 0, 2}, {0, 200, 800, 4}}, 0, 800,
       "本次扣款 5.00 元(补助钱包 3.00 元、账户钱包 2.00 元)，卡余额 8.00 元"},
      {"empty subsidy", 0, 1000, "5", {{0, 500, 500, 4}}, 0, 500,
       "本次扣款 5.00 元(账户钱包 5.00 元)，卡余额 5.00 元"},
      {"the balance exactly", 300, 1000, "13", {{1, 300, 0, 2}, {0, 1000, 0, 4}}, 0, 0,
       "本次扣款 13.00 元(补助钱包 3.00 元、账户钱包 10.00 元)，卡余额 0.00 元"},
      {"a negative amount", 600, 1000, "-3.00", {{1, 300, 300, 2}}, 300, 1000,
       "本次扣款 3.00 元(补助钱包 3.00 元)，卡余额 13.00 元"},
  };
  for (const PurseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    boxes_.clear();
    notices_.clear();
    PlaceCard({{"subsidy", std::to_string(c.subsidy)}, {"account", std::to_string(c.account)}});
    ASSERT_TRUE(Read());
    EXPECT_EQ(Dialog().Edit(deduct::kIdBalance)->text().toStdString(),
              QString::asprintf("%.2f", (c.subsidy + c.account) / 100.0).toStdString());
    Dialog().show();
    const int beeps = Beeps();
    Debit(c.amount);
    EXPECT_EQ(Beeps() - beeps, 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back(), (Box{WithLine(deduct::kBoxDebited, c.line), DeductBoxIcon::Information}));
    EXPECT_FALSE(Dialog().isVisible());
    ASSERT_FALSE(notices_.empty());
    EXPECT_EQ(notices_.back(), std::make_pair(scan::NotifyRelease, true));
    EXPECT_EQ(CardValue("subsidy"), std::to_string(c.subsidyAfter));
    EXPECT_EQ(CardValue("account"), std::to_string(c.accountAfter));
    ExpectRows(c.rows);
    for (const auto& row : Rows()) {
      EXPECT_EQ(row.at("mngfare"), "0");
      EXPECT_EQ(row.at("opdt").substr(0, 19), "2026-06-15 10:00:00");
    }
    // The dialog shows the new balance.
    EXPECT_EQ(Dialog().m_strBalance,
              QString::asprintf("%.2f", (c.subsidyAfter + c.accountAfter) / 100.0).toStdString());
    EXPECT_TRUE(journal_.Entries({JournalState::Started, JournalState::Pending}).empty());
  }
}

TEST_P(DebitTest, AmountsTheDebitRefusesTouchNothing) {
  const std::pair<const char*, Box> cases[] = {
      {".", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"0", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"1.234", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"05.1", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"x", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
      {"13.01", {deduct::kBoxNoBalance, DeductBoxIcon::Stop}},  // one fen above the balance
      {"21474836.48", {deduct::kBoxBadAmount, DeductBoxIcon::Stop}},
  };
  PlaceCard();
  ASSERT_TRUE(Read());
  Dialog().show();
  for (const auto& [amount, box] : cases) {
    SCOPED_TRACE(amount);
    boxes_.clear();
    Debit(amount);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], box);
    EXPECT_TRUE(Dialog().isVisible());
  }
  EXPECT_EQ(CardValue("subsidy"), "300");
  EXPECT_EQ(CardValue("account"), "1000");
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(journal_.Entries({JournalState::Started, JournalState::Pending, JournalState::Refused}).empty());
}

TEST_P(DebitTest, ACardThatChangedIsNotDebited) {
  struct Case {
    const char* name;
    std::function<void(DeductWorld&)> between;  // what happens between the read and the debit
    Box box;
    JournalState journal;  // of the write's entry, when one was made
    bool entry;
  };
  const Case cases[] = {
      {"another card", [](DeductWorld& w) { w.PlaceCard({{"serial", "0x1A2B9999"}}); },
       {deduct::kBoxOtherCard, DeductBoxIcon::Stop}, JournalState::Refused, false},
      {"taken off", [](DeductWorld& w) { w.RemoveCard(); }, {deduct::kBoxReadFailed, DeductBoxIcon::Stop},
       JournalState::Refused, false},
      // Same serial number, another application text: the reader refuses the write.
      {"the write fails", [](DeductWorld& w) { w.PlaceCard({{"asn", "3100000000009999"}}); },
       {deduct::kBoxWriteFailed, DeductBoxIcon::Stop}, JournalState::Refused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    PlaceCard();
    ASSERT_TRUE(Read());
    Dialog().show();
    c.between(*this);
    const std::string before = ReadFile(home_ / "readers" / "0" / "card");
    Debit("5");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], c.box);
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(ReadFile(home_ / "readers" / "0" / "card"), before);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_TRUE(journal_.Entries({JournalState::Pending, JournalState::Started}).empty());
    EXPECT_EQ(journal_.Entries({JournalState::Refused}).size(), c.entry ? 1u : 0u);
    if (c.entry) Exec("DELETE FROM Rec_Cust_Acc");
  }
}

TEST_P(DebitTest, AFailedReadLeavesNothingToDebit) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> card;
    bool readerOpen;
    Box box;
  };
  const Case cases[] = {
      {"lost card", {{"status", "242"}}, true, {deduct::kBoxCardLost, DeductBoxIcon::Exclamation}},
      {"failing read", {{"failure", "坏卡"}}, true, {deduct::kBoxDataFailed, DeductBoxIcon::Exclamation}},
      {"reader not open", {}, false, {deduct::kBoxPortFailed, DeductBoxIcon::Exclamation}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good read first, so the failure has something to clear.
    readerOpen_ = true;
    PlaceCard();
    ASSERT_TRUE(Read());
    PlaceCard(c.card);
    readerOpen_ = c.readerOpen;
    boxes_.clear();
    EXPECT_FALSE(Read());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], c.box);
    if (c.readerOpen) {
      EXPECT_EQ(Dialog().Edit(deduct::kIdStatus)->text(), QString());
    }
    if (!c.readerOpen) continue;  // nothing was read: the last good read stands
    boxes_.clear();
    Debit("1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], (Box{deduct::kBoxBadState, DeductBoxIcon::Exclamation}));
    EXPECT_EQ(CardValue("subsidy"), "300");
  }
  EXPECT_EQ(RowCount(), 0);
}

// The reader library, except that the account write ends as a reader does
// when the card is taken away during the write: after the card was (or was
// not) written, it cannot say which.
class UnconfirmedAccountWrite : public ForwardingReader {
 public:
  explicit UnconfirmedAccountWrite(bool writes) : ForwardingReader(platform::TravikReader()), writes_(writes) {}
  int WriteAccountInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    if (writes_) real_.WriteAccountInfo(a, asn, t, tac, no, f);
    return platform::kWriteOutcomeUnknown;
  }

 private:
  bool writes_;
};

TEST_P(DebitTest, AWriteTheReaderCannotConfirmIsKeptForReconciliationNotSentNorRefused) {
  size_t kept = 0;
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "the card was written" : "the card was not written");
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    UnconfirmedAccountWrite reader(written);
    dlg_.reset();
    Dialog(nullptr, &reader).show();
    PlaceCard();  // subsidy 3.00, account 10.00
    ASSERT_TRUE(Read());
    boxes_.clear();
    Debit("5");
    ASSERT_EQ(boxes_.size(), 1u);
    // The unconfirmed part counts as taken: nothing of this charge is due.
    const std::string line = "本次收费 5.00 元已全部扣出：补助钱包 3.00 元、账户钱包 2.00 元(写卡结果未知，按已扣计)，请勿重复扣款";
    EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxWriteUnknown, line), DeductBoxIcon::Stop}));
    EXPECT_EQ(Dialog().Edit(deduct::kIdAmount)->text(), "");
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(CardValue("subsidy"), "0");
    EXPECT_EQ(CardValue("account"), written ? "800" : "1000");
    // The subsidy part is stored as usual; the account part is neither a row
    // nor a refusal, and forwarding leaves it alone.
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Rows()[0].at("wallettype"), "1");
    const auto unconfirmed = journal_.Entries({JournalState::Unconfirmed});
    ASSERT_EQ(unconfirmed.size(), ++kept);
    EXPECT_EQ(unconfirmed.back().Row.OpFare, 200);
    EXPECT_TRUE(journal_.Entries({JournalState::Started, JournalState::Pending, JournalState::Refused}).empty());
    EXPECT_EQ(deduct::SendPendingRows(journal_, *rows_), 0);
    EXPECT_EQ(RowCount(), 1);
    // What the dialog showed is out of date: no second debit without a new read.
    boxes_.clear();
    Debit("1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxBadState, line), DeductBoxIcon::Exclamation}));
    // Nor with a new read, while this charge lasts.
    ASSERT_TRUE(Read());
    boxes_.clear();
    Debit("1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], (Box{WithLine(deduct::kBoxChargeTaken, line), DeductBoxIcon::Stop}));
    EXPECT_EQ(CardValue("account"), written ? "800" : "1000");
  }
  dlg_.reset();
}

// The reader library, except that it refuses the first `refusals` writes to
// the account purse without touching the card: the second write of a split.
class RefusingAccountWrites : public ForwardingReader {
 public:
  explicit RefusingAccountWrites(int refusals) : ForwardingReader(platform::TravikReader()), left_(refusals) {}
  int WriteAccountInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    if (left_ > 0) {
      --left_;
      return 1;
    }
    return real_.WriteAccountInfo(a, asn, t, tac, no, f);
  }

 private:
  int left_;
};

constexpr const char* kSplitHalfWay =
    "本次收费 5.00 元，已扣 补助钱包 3.00 元，尚欠 2.00 元；扣款金额已改为尚欠金额，请重新读卡后扣款，只扣尚欠部分";

struct ChargeStep {
  enum Kind { Read, Debit, Close, Press } kind;  // Press: a charge button, its field holding 5.00
  const char* amount;  // Debit: typed first unless null (the field as it is)
  std::string box;     // the box it shows ("" for none)
  const char* field;   // the amount field afterwards (null: not looked at)
};

struct ChargeCase {
  const char* name;
  int refusals;
  std::vector<ChargeStep> steps;
  int subsidyAfter, accountAfter;
  std::vector<Written> rows;
};

// Subsidy 3.00 and account 10.00, a charge of 5.00 whose account write is
// refused: the subsidy part stays taken and recorded, and however often the
// operator reads and debits again, the charge takes 5.00 at most.
TEST_P(DebitTest, ASplitStoppedHalfWayIsTakenOnceHoweverOftenItIsRetried) {
  using S = ChargeStep;
  const std::string halfWay = WithLine(deduct::kBoxWriteFailed, kSplitHalfWay);
  const std::string done = WithLine(deduct::kBoxDebited,
                                    "本次扣款 5.00 元(补助钱包 3.00 元、账户钱包 2.00 元)，卡余额 8.00 元");
  const ChargeCase cases[] = {
      {"retried once", 1,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Debit, nullptr, WithLine(deduct::kBoxBadState, kSplitHalfWay), "2.00"},  // the read is forgotten
        {S::Read, nullptr, "", "2.00"},
        {S::Debit, nullptr, done, nullptr}},
       0, 800, {{1, 300, 0, 2}, {0, 200, 800, 4}}},
      {"retried twice", 2,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, nullptr, halfWay, "2.00"},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, nullptr, done, nullptr}},
       0, 800, {{1, 300, 0, 2}, {0, 200, 800, 4}}},
      {"the full amount typed again", 1,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, "5", WithLine(deduct::kBoxAboveDue, kSplitHalfWay), "2.00"},
        {S::Debit, "2.01", WithLine(deduct::kBoxAboveDue, kSplitHalfWay), "2.00"},
        {S::Debit, "2", done, nullptr}},
       0, 800, {{1, 300, 0, 2}, {0, 200, 800, 4}}},
      {"less than what is due", 1,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, "1.5",
         WithLine(deduct::kBoxDebited, "本次扣款 4.50 元(补助钱包 3.00 元、账户钱包 1.50 元)，卡余额 8.50 元"),
         nullptr}},
       0, 850, {{1, 300, 0, 2}, {0, 150, 850, 4}}},
      {"a new press is a new charge", 1,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Press, nullptr, "", "5.00"},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, nullptr, WithLine(deduct::kBoxDebited, "本次扣款 5.00 元(账户钱包 5.00 元)，卡余额 5.00 元"),
         nullptr}},
       0, 500, {{1, 300, 0, 2}, {0, 500, 500, 4}}},
      {"closed: the next press is a new charge", 1,
       {{S::Debit, "5", halfWay, "2.00"},
        {S::Close, nullptr, "", nullptr},
        {S::Read, nullptr, "", nullptr},
        {S::Debit, "5", WithLine(deduct::kBoxDebited, "本次扣款 5.00 元(账户钱包 5.00 元)，卡余额 5.00 元"),
         nullptr}},
       0, 500, {{1, 300, 0, 2}, {0, 500, 500, 4}}},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    RefusingAccountWrites reader(c.refusals);
    dlg_.reset();
    Dialog(nullptr, &reader).show();
    PlaceCard();  // subsidy 3.00, account 10.00
    ASSERT_TRUE(Read());
    int charges = 1;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const ChargeStep& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      boxes_.clear();
      switch (step.kind) {
        case S::Read: EXPECT_TRUE(Read()); break;
        case S::Close: EndCharge(); break;
        case S::Press:
          Dialog().MonitoringActive = 1;
          siblings_.Set(0x77, 3000, "5.00");
          ASSERT_TRUE(platform::PostKeyDown(Dialog().AmountHandle(), 10101, 0x77));
          QCoreApplication::processEvents();
          EXPECT_FALSE(Dialog().AmountTip()->isVisible());
          break;
        case S::Debit: step.amount ? Debit(step.amount) : DebitAsShown(); break;
      }
      if (step.box.empty()) {
        EXPECT_TRUE(boxes_.empty());
      } else {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, step.box);
      }
      if (step.field) {
        EXPECT_EQ(Dialog().Edit(deduct::kIdAmount)->text().toStdString(), step.field);
      }
      // Never more than 5.00 a charge, and every purse write has its row.
      if (step.kind == S::Close || step.kind == S::Press) ++charges;
      const int taken = 1300 - std::stoi(CardValue("subsidy")) - std::stoi(CardValue("account"));
      EXPECT_LE(taken, 500 * charges);
      int recorded = 0;
      for (const auto& row : Rows()) recorded += std::stoi(row.at("opfare"));
      EXPECT_EQ(recorded, taken);
    }
    EXPECT_EQ(CardValue("subsidy"), std::to_string(c.subsidyAfter));
    EXPECT_EQ(CardValue("account"), std::to_string(c.accountAfter));
    ExpectRows(c.rows);
    EXPECT_FALSE(Dialog().isVisible());  // the last debit succeeded
    EXPECT_TRUE(journal_.Entries({JournalState::Started, JournalState::Pending}).empty());
  }
  dlg_.reset();
}

// The reader library, except that the purses it reads are the ones given: a
// site's card may hold a negative purse, which our readers never write.
class PursesAsGiven : public ForwardingReader {
 public:
  PursesAsGiven(int32_t subsidy, int32_t account)
      : ForwardingReader(platform::TravikReader()), subsidy_(subsidy), account_(account) {}
  int ReadEPinfo(int p, int32_t* b, int32_t* u, int32_t* v, int f) override {
    const int rc = real_.ReadEPinfo(p, b, u, v, f);
    if (rc == 0) *b = p == 1 ? account_ : subsidy_;
    return rc;
  }

 private:
  int32_t subsidy_, account_;
};

TEST_P(DebitTest, ANegativePurseIsNeverCountedAsMoney) {
  struct Case {
    const char* name;
    int32_t subsidy, account;  // as read
    const char* balance;       // as shown
    const char* amount;
    bool debited;
    int wallet, oddFare;                // of the row
    int subsidyAfter, accountAfter;     // on the card (the file holds 300 and 1000)
  };
  const Case cases[] = {
      {"the total negative", -1100, 1000, "-1.00", "1", false, 0, 0, 300, 1000},
      {"the total negative, a little", -100, 50, "-0.50", "0.5", false, 0, 0, 300, 1000},
      {"the account negative, the subsidy enough", 300, -500, "-2.00", "2", false, 0, 0, 300, 1000},
      {"the subsidy negative: one fen too much", -100, 1000, "9.00", "9.01", false, 0, 0, 300, 1000},
      {"the subsidy negative: the account pays", -100, 1000, "9.00", "9", true, 0, 100, 300, 100},
      {"the account negative: the subsidy pays", 300, -100, "2.00", "2", true, 1, 100, 100, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    PursesAsGiven reader(c.subsidy, c.account);
    dlg_.reset();
    Dialog(nullptr, &reader).show();
    PlaceCard();
    ASSERT_TRUE(Read());
    EXPECT_EQ(Dialog().Edit(deduct::kIdBalance)->text().toStdString(), c.balance);
    boxes_.clear();
    Debit(c.amount);
    ASSERT_EQ(boxes_.size(), 1u);
    if (c.debited) {
      EXPECT_EQ(boxes_[0].FirstLine(), deduct::kBoxDebited);
      const auto rows = Rows();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].at("wallettype"), std::to_string(c.wallet));
      EXPECT_EQ(rows[0].at("oddfare"), std::to_string(c.oddFare));
    } else {
      EXPECT_EQ(boxes_[0], (Box{deduct::kBoxNoBalance, DeductBoxIcon::Stop}));
      EXPECT_EQ(RowCount(), 0);
      EXPECT_TRUE(Dialog().isVisible());
    }
    EXPECT_EQ(CardValue("subsidy"), std::to_string(c.subsidyAfter));
    EXPECT_EQ(CardValue("account"), std::to_string(c.accountAfter));
  }
  dlg_.reset();
}

TEST_P(RowTest, ColumnsComeFromTheCardAndTheWrite) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> card;
    int64_t samCardNo;
    int isCpu;
    int64_t cardAsn;
  };
  const Case cases[] = {
      {"CPU card",
       {{"type", "8"}, {"samtermid", "0000112233445566"}, {"asn", "31000123456789ABCDEF"}},
       0x6655443322110000LL, 2, 0x0123456789ABCDEFLL},
      {"card of type 3", {{"type", "3"}, {"samtermid", "0000112233445566"}, {"asn", "3100F123456789abcde0"}}, 0, 0,
       static_cast<int64_t>(0xF123456789ABCDE0ULL)},
      {"short application text", {{"type", "1"}, {"asn", "3100"}}, 0, 0, 0},
      {"application text with a stray character", {{"type", "1"}, {"asn", "310012G4"}}, 0, 0,
       0x1200000000000000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec("DELETE FROM Rec_Cust_Acc"));
    boxes_.clear();
    auto card = c.card;
    card["sequence"] = "5";
    card["total"] = "12345";
    PlaceCard(card);
    ASSERT_TRUE(Read());
    Debit("2.5");
    ASSERT_EQ(boxes_.back().FirstLine(), deduct::kBoxDebited);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    const auto done = journal_.Entries({JournalState::Done});
    ASSERT_FALSE(done.empty());
    const deduct::DeductionRow& j = done.back().Row;
    EXPECT_NE(j.SamTradeNo, 0);
    const std::map<std::string, std::string> want = {
        {"termid", "7"},
        {"samcardno", std::to_string(c.samCardNo)},
        {"iscpucard", std::to_string(c.isCpu)},
        {"customerid", "1001"},
        {"cardno", "2001"},
        {"cardsn", "5"},
        {"sumfare", "12345"},
        {"mngfare", "0"},
        {"oddfare", "50"},
        {"opfare", "250"},
        {"opcount", "2"},
        {"wallettype", "1"},
        {"samtradeno", std::to_string(j.SamTradeNo)},
        {"tac", std::to_string(j.Tac)},
        {"cardasn", std::to_string(c.cardAsn)},
        {"acccode", "217"},
        {"optype", "1"},
        {"recstate", "0"},
        {"poscode", "0"},
        {"isoffline", "0"},
    };
    for (const auto& [col, v] : want) EXPECT_EQ(r.at(col), v) << col;
    EXPECT_EQ(r.at("opdt").substr(0, 19), "2026-06-15 10:00:00");
  }
}

}  // namespace
}  // namespace varnok::test

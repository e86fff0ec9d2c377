// The reader logic for MIFARE Classic cards, over a card model behind a fake
// transport: issue and read, wrong keys and set-ups, cards gone or exchanged,
// debits torn at their write, stalled and short replies.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "card/results.h"
#include "classic_card.h"
#include "fake_transport.h"
#include "pcsc/classic_reader.h"
#include "support/poll_until.h"

namespace varnok::test {
namespace {

using pcsc::CardData;
using pcsc::ClassicReader;
using AtWrite = FakeTransport::AtWrite;

constexpr uint32_t kUid = 0x1A2B3C4D;

pcsc::CardSetup CardSetupFor(const std::string& key = "FFFFFFFFFFFF", int mode = 2) {
  pcsc::CardSetup s;
  s.cardKey = key;
  s.cardMode = mode;
  s.sysId = 0;
  return s;
}

pcsc::BasicRecord Basic() {
  pcsc::BasicRecord b;
  b.kind = 2;
  b.customer = 1001;
  b.cardNo = 2001;
  b.medical = 1;
  b.sequence = 3;
  b.total = 20000;
  return b;
}

pcsc::ExtendedTexts Texts() { return {"\xD5\xC5\xC8\xFD", "S1001", "110101199001011001", "L1001", "3100000000002001"}; }

pcsc::PurseState Purse(int32_t account = 10000, int32_t subsidy = 5000) {
  pcsc::PurseState p;
  p.account = account;
  p.subsidy = subsidy;
  p.accountCount = 3;
  p.subsidyCount = 1;
  p.generation = 1;
  return p;
}

class PcscReader : public ::testing::Test {
 protected:
  // Puts `card` on the reader, finds it and issues it under `setup`.
  void Issue(vcard::ClassicCard& card, const pcsc::CardSetup& setup, const pcsc::PurseState& purse = Purse()) {
    transport_.Place(&card);
    uint32_t serial = 0;
    ASSERT_EQ(reader_.Find(serial), 1);
    std::string why;
    ASSERT_EQ(reader_.Issue(setup, Basic(), Texts(), purse, why), 0) << why;
  }

  int32_t Read(CardData& out, const pcsc::CardSetup& setup = CardSetupFor()) {
    why_.clear();
    return reader_.Read(setup, pcsc::kAllParts, out, why_);
  }

  pcsc::PurseState PurseOnCard() {
    CardData d;
    EXPECT_EQ(Read(d), 0) << why_;
    return d.purse;
  }

  pcsc::DebitResult Debit(int32_t purse, int32_t amount, const std::string& asn = "3100000000002001") {
    return reader_.Debit(CardSetupFor(), purse, amount, asn, "2026-12-22 10:00:00", [this](uint32_t& next) {
      next = ++trade_;
      return tradeOk_;
    });
  }

  vcard::ClassicCard card_{kUid};
  FakeTransport transport_{nullptr};
  ClassicReader reader_{transport_};
  std::string why_;
  uint32_t trade_ = 0;
  bool tradeOk_ = true;
};

TEST_F(PcscReader, AnIssuedCardReadsBackUnderItsUidAndDerivedKeys) {
  Issue(card_, CardSetupFor());
  uint32_t serial = 0;
  EXPECT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(serial, kUid);  // UID bytes 1A 2B 3C 4D as a big-endian number
  CardData d;
  ASSERT_EQ(Read(d), 0) << why_;
  EXPECT_EQ(d.basic.kind, 2);
  EXPECT_EQ(d.basic.customer, 1001);
  EXPECT_EQ(d.basic.cardNo, 2001);
  EXPECT_EQ(d.basic.status, 241);
  EXPECT_EQ(d.basic.total, 20000);
  EXPECT_EQ(d.texts.name, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(d.texts.idCard, "110101199001011001");
  EXPECT_EQ(d.purse, Purse());
  // The trailers hold the derived keys now, not the transport key: the card
  // no longer opens with FF..FF.
  for (int sector : {0, 1, 2, 3, 4}) {
    const pcsc::SectorKeys k = pcsc::DeriveKeys("FFFFFFFFFFFF", 2, kUid, sector);
    const auto& img = card_.Image();
    const std::size_t t = static_cast<std::size_t>(pcsc::TrailerBlock(sector)) * 16;
    EXPECT_TRUE(std::equal(k.a.begin(), k.a.end(), img.begin() + t)) << sector;
    EXPECT_TRUE(std::equal(k.b.begin(), k.b.end(), img.begin() + t + 10)) << sector;
  }
  // Block 0 (the manufacturer's) and sectors outside the areas are untouched.
  EXPECT_EQ(card_.Image()[0], 0x1A);
  const auto& img = card_.Image();
  EXPECT_TRUE(std::all_of(img.begin() + 5 * 64, img.begin() + 5 * 64 + 48, [](uint8_t b) { return b == 0; }));
}

TEST_F(PcscReader, ReissuingAnIssuedCardUsesItsDerivedKeys) {
  Issue(card_, CardSetupFor());
  std::string why;
  pcsc::BasicRecord b = Basic();
  b.status = 242;
  ASSERT_EQ(reader_.Issue(CardSetupFor(), b, Texts(), Purse(1, 2), why), 0) << why;
  CardData d;
  ASSERT_EQ(Read(d), 0) << why_;
  EXPECT_EQ(d.basic.status, 242);
  EXPECT_EQ(d.purse.account, 1);
  // Another key cannot take the card over.
  EXPECT_EQ(reader_.Issue(CardSetupFor("other"), b, Texts(), Purse(), why), travik::kWrongSetup);
  EXPECT_NE(why.find("其他卡密钥"), std::string::npos) << why;
}

TEST_F(PcscReader, ReadsFailWithAClearTextForEveryWrongSetUp) {
  Issue(card_, CardSetupFor());
  struct Case {
    const char* what;
    pcsc::CardSetup setup;
    int32_t code;
    std::string why;
  };
  pcsc::CardSetup otherSystem = CardSetupFor();
  otherSystem.sysId = 7;
  pcsc::CardSetup overlap = CardSetupFor();
  overlap.addr1 = 0;
  pcsc::CardSetup offCard = CardSetupFor();
  offCard.addr2 = 14;
  const Case cases[] = {
      {"another card key", CardSetupFor("123456789012"), travik::kWrongSetup, "非本系统卡(卡密钥不符)"},
      {"another card mode", CardSetupFor("FFFFFFFFFFFF", 1), travik::kWrongSetup, "非本系统卡(卡密钥不符)"},
      {"another system", otherSystem, travik::kWrongSetup, "非本系统卡(系统号不符)"},
      {"overlapping areas", overlap, travik::kWrongSetup, "卡区设置错误: 基本区与金额区重叠"},
      {"areas off the card", offCard, travik::kWrongSetup, "卡区设置错误: 扩展区(Addr2)超出卡片扇区范围(0-15)"},
  };
  for (const Case& c : cases) {
    CardData d;
    EXPECT_EQ(Read(d, c.setup), c.code) << c.what;
    EXPECT_EQ(why_, c.why) << c.what;
    // A failed authentication leaves the card usable: the right set-up reads.
    if (c.code == travik::kWrongSetup && c.why == "非本系统卡(卡密钥不符)") {
      EXPECT_FALSE(transport_.Connected()) << c.what;  // let go with a reset
    }
    CardData ok;
    EXPECT_EQ(Read(ok), 0) << c.what << ": " << why_;
  }
}

TEST_F(PcscReader, ANewCardIsNotACardOfThisSystem) {
  transport_.Place(&card_);
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  CardData d;
  EXPECT_EQ(Read(d), travik::kWrongSetup);
  EXPECT_EQ(why_, "非本系统卡(卡密钥不符)");
}

TEST_F(PcscReader, ACardGoneOrExchangedIsNotReadAsTheOneFound) {
  Issue(card_, CardSetupFor());
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  transport_.Place(nullptr);
  CardData d;
  EXPECT_EQ(Read(d), travik::kNoCard);
  EXPECT_EQ(why_, "卡片已移开");
  EXPECT_EQ(reader_.Find(serial), 0);
  EXPECT_EQ(serial, 0u);

  // Another card, issued the same way, put on after the find.
  vcard::ClassicCard other(0x01020304);
  Issue(other, CardSetupFor());
  ASSERT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(serial, 0x01020304u);
  transport_.Place(&card_);
  EXPECT_EQ(Read(d), travik::kNoCard);
  EXPECT_EQ(why_, "卡片已更换，请重新寻卡");
  const pcsc::DebitResult r = Debit(1, 100);
  EXPECT_EQ(r.code, travik::kNoCard);
  EXPECT_EQ(trade_, 0u);  // nothing used up
  // Found again, it reads.
  ASSERT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(serial, kUid);
  EXPECT_EQ(Read(d), 0) << why_;
}

TEST_F(PcscReader, ACardLeftOnTheReaderStaysConnected) {
  Issue(card_, CardSetupFor());
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  const int before = transport_.Commands();
  ASSERT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(transport_.Commands() - before, 1);  // just the UID
  EXPECT_TRUE(transport_.Connected());
}

TEST_F(PcscReader, ADebitWritesTheOtherPurseBlockAndReadsItBack) {
  Issue(card_, CardSetupFor());
  for (int i = 0; i < 3; ++i) {
    const pcsc::DebitResult r = Debit(i % 2 ? 1 : 2, 100);
    ASSERT_EQ(r.code, 0) << r.why;
    EXPECT_EQ(r.tradeNo, static_cast<uint32_t>(i + 1));
    EXPECT_NE(r.tac, 0u);
  }
  const pcsc::PurseState p = PurseOnCard();
  EXPECT_EQ(p.subsidy, 4800);
  EXPECT_EQ(p.subsidyCount, 3);
  EXPECT_EQ(p.account, 9900);
  EXPECT_EQ(p.accountCount, 4);
  EXPECT_EQ(p.generation, 4);
  // The two blocks now hold generations 3 and 4: damage to the newer one
  // leaves the older state readable, damage to both is reported.
  CardData d;
  ASSERT_EQ(Read(d), 0);
  auto img = card_.Image();
  img[static_cast<std::size_t>(pcsc::DataBlocks(1)[static_cast<std::size_t>(d.purseBlock)]) * 16 + 3] ^= 0x40;
  card_ = *vcard::ClassicCard::FromImage(img);
  EXPECT_EQ(PurseOnCard().generation, 3);
  img[static_cast<std::size_t>(pcsc::DataBlocks(1)[static_cast<std::size_t>(1 - d.purseBlock)]) * 16 + 3] ^= 0x40;
  card_ = *vcard::ClassicCard::FromImage(img);
  EXPECT_EQ(Read(d), travik::kMalformed);
  EXPECT_EQ(why_, "钱包数据损坏");
}

TEST_F(PcscReader, ARefusedDebitChangesNothing) {
  Issue(card_, CardSetupFor());
  const auto image = card_.Image();
  struct Case {
    int32_t purse, amount;
    std::string asn;
    int32_t code;
  } cases[] = {
      {1, 0, "3100000000002001", travik::kRefused},     {1, -5, "3100000000002001", travik::kRefused},
      {1, 10001, "3100000000002001", travik::kRefused}, {2, 5001, "3100000000002001", travik::kRefused},
      {1, 100, "3100000000002002", travik::kRefused},   {3, 100, "3100000000002001", travik::kBadArgument},
  };
  for (const Case& c : cases) EXPECT_EQ(Debit(c.purse, c.amount, c.asn).code, c.code) << c.amount << " " << c.asn;
  tradeOk_ = false;  // the trade counter cannot be kept: nothing is written
  EXPECT_EQ(Debit(1, 100).code, travik::kIoError);
  EXPECT_EQ(card_.Image(), image);
  // The whole balance can be taken; a count at 65535 cannot grow.
  tradeOk_ = true;
  EXPECT_EQ(Debit(2, 5000).code, 0);
  EXPECT_EQ(PurseOnCard().subsidy, 0);
  vcard::ClassicCard full(0x99);
  pcsc::PurseState p = Purse();
  p.accountCount = 65535;
  Issue(full, CardSetupFor(), p);
  EXPECT_EQ(Debit(1, 1).code, travik::kRefused);
}

TEST_F(PcscReader, ATornWriteIsUnknownAndTheNextReadIsConsistent) {
  struct Case {
    AtWrite at;
    int32_t code;
    int32_t accountAfter;  // what the next read shows
  } cases[] = {
      {AtWrite::TearBefore, travik::kWriteUnknown, 10000},
      {AtWrite::TearAfter, travik::kWriteUnknown, 9900},
      // The reply is lost but the card stays: the read-back tells.
      {AtWrite::LoseReplyBefore, travik::kIoError, 10000},
      {AtWrite::LoseReplyAfter, 0, 9900},
  };
  for (const Case& c : cases) {
    vcard::ClassicCard card(kUid);
    Issue(card, CardSetupFor());
    transport_.NextWrite(c.at);
    const pcsc::DebitResult r = Debit(1, 100);
    EXPECT_EQ(r.code, c.code) << static_cast<int>(c.at) << " " << r.why;
    if (r.code == travik::kWriteUnknown) {
      EXPECT_NE(r.tac, 0u);  // the journal gets what the write would have given
      EXPECT_NE(r.tradeNo, 0u);
    }
    // The card back on the reader: a whole purse, old or new, never half.
    transport_.Place(&card);
    uint32_t serial = 0;
    ASSERT_EQ(reader_.Find(serial), 1);
    const pcsc::PurseState p = PurseOnCard();
    EXPECT_EQ(p.account, c.accountAfter) << static_cast<int>(c.at);
    EXPECT_EQ(p.accountCount, c.accountAfter == 10000 ? 3 : 4);
    EXPECT_EQ(p.subsidy, 5000);
  }
}

TEST_F(PcscReader, AStalledCardTimesOutThenTheReaderRecovers) {
  Issue(card_, CardSetupFor());
  transport_.StallNext();
  CardData d;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(d), travik::kNotOpen);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(why_, "读卡器无响应");
  EXPECT_LT(took, pcsc::kCallBudget + std::chrono::milliseconds(200));
  EXPECT_GE(took, pcsc::kCallBudget - std::chrono::milliseconds(50));
  // While the stuck command is out, every call fails at once.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(d), travik::kNotOpen);
  EXPECT_EQ(why_, "读卡器无响应");
  EXPECT_EQ(Debit(1, 100).code, travik::kNotOpen);
  uint32_t serial = 0;
  EXPECT_EQ(reader_.Find(serial), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(50));
  EXPECT_EQ(trade_, 0u);
  // The card answers at last: the next calls connect afresh and work.
  transport_.ReleaseStall();
  test::PollUntil([&] { return !transport_.WorkerBusy(); }, 500, 5);
  ASSERT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(Read(d), 0) << why_;
}

TEST_F(PcscReader, AWriteThatStallsIsUnknown) {
  Issue(card_, CardSetupFor());
  transport_.NextWrite(AtWrite::Stall);
  const auto start = std::chrono::steady_clock::now();
  const pcsc::DebitResult r = Debit(1, 100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, pcsc::kCallBudget + std::chrono::milliseconds(200));
  EXPECT_EQ(r.code, travik::kWriteUnknown) << r.why;
  // The write goes through in the end: the next read shows it whole.
  transport_.ReleaseStall();
  test::PollUntil([&] { return !transport_.WorkerBusy(); }, 500, 5);
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  const pcsc::PurseState p = PurseOnCard();
  EXPECT_EQ(p.account, 9900);
  EXPECT_EQ(p.accountCount, 4);
}

TEST_F(PcscReader, AShortReplyIsAnErrorNotData) {
  Issue(card_, CardSetupFor());
  for (int at = 0; at < 6; ++at) {
    transport_.ShortReplyAfter(at);
    CardData d;
    EXPECT_NE(Read(d), 0) << at;
    EXPECT_FALSE(why_.empty()) << at;
    // The next read connects again and works.
    uint32_t serial = 0;
    ASSERT_EQ(reader_.Find(serial), 1) << at;
    EXPECT_EQ(Read(d), 0) << at << ": " << why_;
  }
}

TEST_F(PcscReader, AFourKCardHoldsAreasUpToSector31) {
  vcard::ClassicCard big(0x4444, vcard::Size::Classic4K);
  pcsc::CardSetup s = CardSetupFor("k", 1);
  s.addr0 = 31;
  s.addr1 = 20;
  s.addr2 = 28;
  Issue(big, s);
  CardData d;
  ASSERT_EQ(Read(d, s), 0) << why_;
  EXPECT_EQ(d.texts.asn, "3100000000002001");
  // The same set-up on a 1K card does not fit.
  vcard::ClassicCard small(0x5555);
  transport_.Place(&small);
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  std::string why;
  EXPECT_EQ(reader_.Issue(s, Basic(), Texts(), Purse(), why), travik::kWrongSetup);
  EXPECT_EQ(small.Image(), vcard::ClassicCard(0x5555).Image());
}

TEST_F(PcscReader, TheBuzzerSoundsThroughTheCard) {
  Issue(card_, CardSetupFor());
  uint32_t serial = 0;
  ASSERT_EQ(reader_.Find(serial), 1);
  EXPECT_EQ(reader_.Beep(300), 0);
  EXPECT_EQ(card_.Beeps(), 1);
  EXPECT_EQ(card_.BeepMs(), 300);
  transport_.Place(nullptr);
  EXPECT_NE(reader_.Beep(300), 0);
}

}  // namespace
}  // namespace varnok::test

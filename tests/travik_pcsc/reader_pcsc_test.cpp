// The reader library's twelve functions and the card tool on a PC/SC reader:
// a private pcscd with the virtual reader driver and the virtual MIFARE
// Classic card, issued by varnok-card, read, debited and torn away.
#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "reader_fixture.h"
#include "support/pcsc_rig.h"
#include "support/poll_until.h"
#include "support/run_program.h"

namespace varnok::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kUid = 0x1A2B3C4D;

long Ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

using ToolRun = ProgramRun;

class PcscReaderWorld : public ReaderWorld {
 protected:
  void SetUp() override {
    ReaderWorld::SetUp();
    ASSERT_TRUE(rig_.Start()) << rig_.error();
    ASSERT_TRUE(rig_.Export()) << rig_.error();
    Settings("Reader=" + rig_.ReaderName() + "\r\n");
    ASSERT_TRUE(rig_.NewCard(kUid)) << rig_.error();
    ASSERT_TRUE(rig_.Insert()) << rig_.error();
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
  }

  // The SysMode section of the settings file (GBK, CR LF).
  void Settings(const std::string& sysModeLines, const std::string& autoInputLines = "") {
    std::ofstream(std::filesystem::path(system_) / "ZaviVU.Ini", std::ios::binary | std::ios::trunc)
        << "[AUTOINPUT]\r\n" << autoInputLines << "[SysMode]\r\n" << sysModeLines;
  }

  ToolRun Tool(const std::vector<std::string>& args) { return RunProgram(VARNOK_CARD_TOOL, args); }

  void Issue(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"put", "--pcsc", "--from", std::string(CARD_SAMPLES_DIR) + "/1001-normal.card"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = Tool(args);
    ASSERT_EQ(r.exit, 0) << r.err;
  }

  void Purses(int32_t& account, int32_t& accountCount, int32_t& subsidy, int32_t& subsidyCount) {
    int32_t value = -1;
    ASSERT_EQ(ReadEPinfo(1, &account, &accountCount, &value, 1), 0);
    ASSERT_EQ(ReadEPinfo(2, &subsidy, &subsidyCount, &value, 1), 0);
  }

  // Puts the card back after it was torn away, and finds it. pcscd must have
  // seen it go first: a card back within one of its polls goes unnoticed.
  void PutBack() {
    ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
    ASSERT_TRUE(rig_.Insert()) << rig_.error();
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
    uint32_t serial = 0;
    ASSERT_EQ(FindCard(&serial), 1);
    ASSERT_EQ(serial, kUid);
  }

  PcscRig rig_;
};

TEST_F(PcscReaderWorld, ACardIssuedByTheToolIsReadAndDebitedThroughTheTwelveFunctions) {
  Issue();
  uint32_t serial = 0;
  ASSERT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, kUid);
  CardBuffers b;
  ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
  EXPECT_EQ(b.info.CustomerId, 1001);
  EXPECT_EQ(b.info.CardNo, 2001);
  EXPECT_EQ(b.info.CardStatus, 241);
  EXPECT_EQ(Utf8(b.text.Name), "张三");
  EXPECT_EQ(std::string(b.text.OutId), "S1001");
  const std::string asn = b.text.CardAsn;
  EXPECT_FALSE(asn.empty());
  unsigned char sam[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(GetSamTermId(sam), 9);  // no SAM on a PC/SC reader
  EXPECT_EQ(std::count(sam, sam + 8, 0), 8);

  int32_t account = 0, accountCount = 0, subsidy = 0, subsidyCount = 0;
  Purses(account, accountCount, subsidy, subsidyCount);
  uint32_t tac = 0, trade = 0;
  ASSERT_EQ(WriteSubsidyInfo(300, asn.c_str(), "2026-12-22 10:00:00", &tac, &trade, 0), 0);
  EXPECT_NE(tac, 0u);
  EXPECT_EQ(trade, 1u);
  ASSERT_EQ(WriteAccountInfo(200, asn.c_str(), "2026-12-22 10:00:00", &tac, &trade, 0), 0);
  EXPECT_EQ(trade, 2u);
  EXPECT_EQ(ReadFile(std::filesystem::path(system_) / "pcsc-samtrade"), "2\n");
  int32_t a2 = 0, ac2 = 0, s2 = 0, sc2 = 0;
  Purses(a2, ac2, s2, sc2);
  EXPECT_EQ(a2, account - 200);
  EXPECT_EQ(ac2, accountCount + 1);
  EXPECT_EQ(s2, subsidy - 300);
  EXPECT_EQ(sc2, subsidyCount + 1);
  // Refused debits take nothing.
  EXPECT_EQ(WriteAccountInfo(a2 + 1, asn.c_str(), "t", &tac, &trade, 0), 7);
  EXPECT_EQ(WriteAccountInfo(100, "other", "t", &tac, &trade, 0), 7);
  EXPECT_EQ(RWD_Beep(300), 0);
  EXPECT_EQ(rig_.Beeps(), 1);
  // The tool sees the same card.
  const ToolRun show = Tool({"show", "--pcsc"});
  ASSERT_EQ(show.exit, 0) << show.err;
  EXPECT_NE(show.out.find("serial=0x1A2B3C4D"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("account=" + std::to_string(a2) + "\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("name=张三"), std::string::npos) << show.out;
}

TEST_F(PcscReaderWorld, ACardLeftOnIsTheSameCardOneTakenOffIsGone) {
  Issue();
  uint32_t serial = 0;
  ASSERT_EQ(OpenAndFind(&serial), 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(FindCard(&serial), 1);
    EXPECT_EQ(serial, kUid);
  }
  ASSERT_TRUE(rig_.Remove());
  ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
  CardBuffers b;
  EXPECT_EQ(ReadAllCustomerInfo(&b.info), 2);
  EXPECT_EQ(b.Failure(), "卡片已移开");
  EXPECT_EQ(FindCard(&serial), 0);
  EXPECT_EQ(serial, 0u);
  PutBack();
  EXPECT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
}

TEST_F(PcscReaderWorld, ACardOfAnotherKeyOrSystemIsRefusedWithItsText) {
  struct Case {
    std::vector<std::string> issue;
    std::string why;
  } cases[] = {
      {{"--cardkey", "another key"}, "非本系统卡(卡密钥不符)"},
      {{"--sysid", "7"}, "非本系统卡(系统号不符)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig_.NewCard(kUid));  // the card on the reader is taken off
    ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
    ASSERT_TRUE(rig_.Insert());
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
    Issue(c.issue);
    uint32_t serial = 0;
    ASSERT_EQ(OpenAndFind(&serial), 1);
    CardBuffers b;
    EXPECT_EQ(ReadAllCustomerInfo(&b.info), 4);
    EXPECT_EQ(b.Failure(), c.why);
    const ToolRun show = Tool({"show", "--pcsc"});
    EXPECT_EQ(show.exit, 1);
    EXPECT_NE(show.err.find(c.why), std::string::npos) << show.err;
  }
}

TEST_F(PcscReaderWorld, ATornDebitIsUnknownAndTheCardShowsOneWholePurse) {
  Issue();
  uint32_t serial = 0;
  ASSERT_EQ(OpenAndFind(&serial), 1);
  CardBuffers b;
  ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
  const std::string asn = b.text.CardAsn;
  int32_t account = 0, accountCount = 0, subsidy = 0, subsidyCount = 0;
  Purses(account, accountCount, subsidy, subsidyCount);
  struct Case {
    enum PcscRig::Tear at;
    bool applied;
  } cases[] = {{PcscRig::Tear::Before, false}, {PcscRig::Tear::After, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(rig_.Tear(c.at));
    uint32_t tac = 0, trade = 0;
    const auto start = Clock::now();
    EXPECT_EQ(WriteAccountInfo(100, asn.c_str(), "2026-12-22 10:00:00", &tac, &trade, 0), 10);
    EXPECT_LT(Ms(Clock::now() - start), 1000);
    EXPECT_NE(trade, 0u);  // given out, for the record of an unconfirmed write
    // Gone until it is put back; then the purse is the old or the new one.
    EXPECT_EQ(FindCard(&serial), 0);
    PutBack();
    int32_t a = 0, ac = 0, s = 0, sc = 0;
    Purses(a, ac, s, sc);
    if (c.applied) {
      account -= 100;
      ++accountCount;
    }
    EXPECT_EQ(a, account);
    EXPECT_EQ(ac, accountCount);
    EXPECT_EQ(s, subsidy);
    EXPECT_EQ(sc, subsidyCount);
  }
  // A card torn away before the write is sent loses nothing and says so.
  ASSERT_TRUE(rig_.Remove());
  uint32_t tac = 0, trade = 0;
  EXPECT_EQ(WriteAccountInfo(100, asn.c_str(), "t", &tac, &trade, 0), 2);
  PutBack();
  int32_t a = 0, ac = 0, s = 0, sc = 0;
  Purses(a, ac, s, sc);
  EXPECT_EQ(a, account);
}

TEST_F(PcscReaderWorld, AStalledCardTimesOutWithinASecondAndTheReaderRecovers) {
  Issue();
  uint32_t serial = 0;
  ASSERT_EQ(OpenAndFind(&serial), 1);
  ASSERT_TRUE(rig_.Stall(2500));
  CardBuffers b;
  auto start = Clock::now();
  EXPECT_EQ(ReadAllCustomerInfo(&b.info), 1);
  EXPECT_LT(Ms(Clock::now() - start), 1000);
  EXPECT_EQ(b.Failure(), "读卡器无响应");
  // Until the stuck call returns, every call fails at once.
  start = Clock::now();
  EXPECT_EQ(FindCard(&serial), -1);
  int32_t balance = 0, count = 0, value = 0;
  EXPECT_EQ(ReadEPinfo(1, &balance, &count, &value, 1), 2);  // FindCard found none
  EXPECT_LT(Ms(Clock::now() - start), 100);
  // Then the library connects again by itself.
  ASSERT_TRUE(PollUntil([&] { return FindCard(&serial) == 1; }, 4000, 100));
  EXPECT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
}

TEST_F(PcscReaderWorld, TheToolReissuesItsCardsAndNeedsOneOnTheReader) {
  Issue();
  // Issued before: opened with the derived keys and written again.
  Issue({"--account", "123", "--status", "242"});
  ToolRun show = Tool({"show", "--pcsc", rig_.ReaderName()});
  ASSERT_EQ(show.exit, 0) << show.err;
  EXPECT_NE(show.out.find("account=123\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("status=242\n"), std::string::npos) << show.out;
  // Another card key cannot take it over; the card keeps what it holds.
  ToolRun other = Tool({"put", "--pcsc", "--serial", "1", "--cardkey", "another"});
  EXPECT_EQ(other.exit, 1);
  EXPECT_NE(other.err.find("卡片已用其他卡密钥发行"), std::string::npos) << other.err;
  show = Tool({"show", "--pcsc"});
  EXPECT_NE(show.out.find("account=123\n"), std::string::npos) << show.out;
  // No card, no reader of that name.
  ASSERT_TRUE(rig_.Remove());
  ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
  const ToolRun none = Tool({"put", "--pcsc", "--serial", "1"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_NE(none.err.find("no card on " + rig_.ReaderName()), std::string::npos) << none.err;
  const ToolRun missing = Tool({"show", "--pcsc", "No Such Reader"});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_NE(missing.err.find("找不到读卡器 No Such Reader"), std::string::npos) << missing.err;
}

TEST_F(PcscReaderWorld, TheReaderKeyChoosesTheReader) {
  struct Case {
    std::string sysMode, autoInput;
    int32_t open;
  } cases[] = {
      {"Reader=pcsc\r\n", "", 0},                      // position 0
      {"Reader=PCSC\r\n", "IDXComm=1\r\n", 0},         // slot 1 of the driver: no card there
      {"Reader=pcsc\r\n", "IDXComm=5\r\n", 1},         // no such position
      {"Reader=Varnok Virtual\r\n", "", 0},            // a name's beginning
      {"Reader=No Such Reader\r\n", "", 1},
      {"Reader=virtual\r\n", "", 0},                   // the virtual reader 0 of the fixture
  };
  for (const Case& c : cases) {
    Settings(c.sysMode, c.autoInput);
    EXPECT_EQ(RWD_Open(), c.open) << c.sysMode << c.autoInput;
  }
  // The virtual reader is back to what it always was.
  PutCard("serial=0x77\n");
  uint32_t serial = 0;
  EXPECT_EQ(FindCard(&serial), 1);
  EXPECT_EQ(serial, 0x77u);
  Settings("Reader=pcsc\r\n", "IDXComm=1\r\n");
  ASSERT_EQ(RWD_Open(), 0);
  EXPECT_EQ(FindCard(&serial), 0);
}

}  // namespace
}  // namespace varnok::test

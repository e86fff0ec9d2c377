#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "card/card_file.h"
#include "reader_fixture.h"
#include "support/exports.h"
#include "support/hand_at_reader.h"
#include "support/poll_until.h"

namespace varnok::test {
namespace {

const char* const kFullCard =
    "# 张三\n"
    "serial=0x1A2B1001\ntype=1\nkind=2\ncustomer=1001\ncardno=2001\nstatus=241\nmedical=1\n"
    "sequence=3\ntotal=20000\naccount=10000\naccount_count=3\nsubsidy=5000\nsubsidy_count=1\n"
    "name=张三\noutid=S1001\nidcard=110101199001011001\nbarcode=L1001\nasn=3100000000002001\nsysid=0\n";

std::set<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ReaderCard : public ReaderWorld {};

TEST_F(ReaderCard, ReadsEveryFieldIntoCardInfoInTheCodePage) {
  PutCard(kFullCard);
  uint32_t serial = 0;
  EXPECT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, 0x1A2B1001u);
  CardBuffers b;
  ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
  EXPECT_EQ(b.info.CardKind, 2);
  EXPECT_EQ(b.info.CustomerId, 1001);
  EXPECT_EQ(b.info.CardNo, 2001);
  EXPECT_EQ(b.info.CardStatus, 241);
  EXPECT_EQ(b.info.MedicalType, 1);
  EXPECT_EQ(b.info.SequenceNo, 3);
  EXPECT_EQ(b.info.TotalAmount, 20000);
  EXPECT_EQ(std::string(b.text.Name), "\xD5\xC5\xC8\xFD");  // 张三 in GBK
  EXPECT_EQ(std::string(b.text.OutId), "S1001");
  EXPECT_EQ(std::string(b.text.IdCardNo), "110101199001011001");
  EXPECT_EQ(std::string(b.text.Barcode), "L1001");
  EXPECT_EQ(std::string(b.text.CardAsn), "3100000000002001");
  EXPECT_EQ(b.text.FailureText[0], 0);
  // Words and buffers nobody reads stay as the caller left them.
  EXPECT_EQ(b.info.Word0, 0);
  EXPECT_EQ(b.info.Word15, 0);
  EXPECT_EQ(b.info.Word44, 0);
  EXPECT_EQ(b.text.Text84[0], 0);
  EXPECT_EQ(b.text.Text168[0], 0);
}

TEST_F(ReaderCard, CutsTextsToTheirBuffersInWholeCharacters) {
  // 11 Chinese characters = 22 GBK bytes: the 21 usable bytes hold 10.
  // "a" + 10 Chinese = 21 bytes fits exactly; "ab" + 10 loses the last one.
  PutCard("serial=5\nname=一二三四五六七八九十壹\noutid=a一二三四五六七八九十\n"
          "barcode=ab一二三四五六七八九十\nidcard=1234567890123456789012345\nasn=" +
          std::string(40, '9') + "\n");
  OpenAndFind();
  CardBuffers b;
  ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
  EXPECT_EQ(Utf8(b.text.Name), "一二三四五六七八九十");
  EXPECT_EQ(Utf8(b.text.OutId), "a一二三四五六七八九十");
  EXPECT_EQ(Utf8(b.text.Barcode), "ab一二三四五六七八九");
  EXPECT_EQ(std::string(b.text.IdCardNo), "1234567890123456789");
  EXPECT_EQ(std::string(b.text.CardAsn), std::string(21, '9'));
  // Every buffer is terminated inside itself; nothing spilled into the next.
  EXPECT_EQ(b.text.Name[21], 0);
  EXPECT_EQ(b.text.IdCardNo[19], 0);
  EXPECT_EQ(b.text.Text80[0], 0);
  EXPECT_EQ(b.text.Text148[0], 0);
}

struct SetupCase {
  const char* what;
  friend void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.what; }
  std::string cardLines;
  int32_t sysId;
  std::string key;
  bool readable;
  std::string failure;
};

class SetupMatch : public ReaderWorld, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupMatch, ReadsOnlyUnderTheSetupTheCardWasIssuedFor) {
  const SetupCase& c = GetParam();
  PutCard("serial=9\ncustomer=1001\n" + c.cardLines);
  Setup(c.sysId, c.key);
  OpenAndFind();
  CardBuffers b;
  const int32_t rc = ReadAllCustomerInfo(&b.info);
  if (c.readable) {
    EXPECT_EQ(rc, 0) << b.Failure();
    EXPECT_EQ(b.info.CustomerId, 1001);
  } else {
    EXPECT_NE(rc, 0);
    EXPECT_EQ(b.info.CustomerId, 0);
    EXPECT_NE(b.Failure().find(c.failure), std::string::npos) << b.Failure();
    int32_t balance = 0, count = 0, value = 0;
    EXPECT_NE(ReadEPinfo(1, &balance, &count, &value, 1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupMatch,
    ::testing::Values(
        SetupCase{"built_in_key_by_default", "", 0, config::kBuiltInCardKey, true, ""},
        SetupCase{"own_key", "sysid=12\ncardkey=A1B2C3D4E5F6\n", 12, "A1B2C3D4E5F6", true, ""},
        SetupCase{"other_system", "sysid=7\n", 0, config::kBuiltInCardKey, false, "系统号不符"},
        SetupCase{"other_key", "cardkey=A1B2C3D4E5F6\n", 0, config::kBuiltInCardKey, false, "卡密钥不符"},
        SetupCase{"program_has_another_key", "", 0, "A1B2C3D4E5F6", false, "卡密钥不符"},
        SetupCase{"key_compared_exactly", "cardkey=ffffffffffff\n", 0, config::kBuiltInCardKey, false,
                  "卡密钥不符"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReaderCard, SetupIsCopiedNotReferenced) {
  PutCard("serial=9\n");
  std::string key = config::kBuiltInCardKey;
  ::ReaderSetup s{};
  s.CardKey = key.c_str();
  SetSysWorkMode(1, &s);
  std::fill(key.begin(), key.end(), '0');  // the same storage, other bytes
  OpenAndFind();
  CardBuffers b;
  EXPECT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
}

struct BadFile {
  const char* what;
  friend void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }
  std::string bytes;
  std::string failure;
};

class ReaderMalformed : public ReaderWorld, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ReaderMalformed, IsACardWhoseReadFailsAndSaysWhy) {
  PutCard(GetParam().bytes);
  uint32_t serial = 0;
  EXPECT_GE(OpenAndFind(&serial), 1);
  EXPECT_NE(serial, 0u);
  for (int pass = 0; pass < 2; ++pass) {  // the same answer on every pass
    CardBuffers b;
    EXPECT_NE(ReadAllCustomerInfo(&b.info), 0);
    EXPECT_NE(b.Failure().find(GetParam().failure), std::string::npos) << b.Failure();
    EXPECT_EQ(b.text.FailureText[127], 0);
  }
  uint32_t tac = 0, no = 0;
  EXPECT_NE(WriteAccountInfo(1, "", "2026-01-01 00:00:00", &tac, &no, 0), 0);
  EXPECT_EQ(CardText(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderMalformed,
    ::testing::Values(BadFile{"empty", "", "缺少 serial"},
                      BadFile{"binary", std::string("\x00\x01\xFF\xFEserial", 10), "卡数据错误"},
                      BadFile{"no_equals", "serial=3\nbroken\n", "第2行"},
                      BadFile{"unknown_field", "serial=3\ncolour=blue\n", "未知字段"},
                      BadFile{"bad_number", "serial=3\naccount=lots\n", "account 不是整数"},
                      BadFile{"gbk_instead_of_utf8", "serial=3\nname=\xD5\xC5\xC8\xFD\n", "不是UTF-8"},
                      BadFile{"long_unknown_key", "serial=3\n" + std::string(500, 'k') + "=1\n", "未知字段"},
                      BadFile{"own_failure", "serial=3\nfailure=读卡失败,请重新放卡\n", "读卡失败,请重新放卡"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReaderCard, SomethingElseThanAFileIsACardThatCannotBeRead) {
  for (const bool fifo : {true, false}) {
    std::filesystem::remove_all(CardFile());
    if (fifo) ASSERT_EQ(mkfifo(CardFile().c_str(), 0600), 0);  // no writer: a blocking open would hang
    else std::filesystem::create_directory(CardFile());
    EXPECT_GE(OpenAndFind(), 1);
    CardBuffers b;
    EXPECT_NE(ReadAllCustomerInfo(&b.info), 0);
    EXPECT_NE(b.Failure().find("读卡失败"), std::string::npos) << b.Failure();
  }
}

TEST_F(ReaderCard, MalformedCardKeepsItsSerialSoTheWorkerSeesTheSameCard) {
  PutCard("serial=0x77\ncolour=blue\n");
  uint32_t first = 0, second = 0;
  OpenAndFind(&first);
  FindCard(&second);
  EXPECT_EQ(first, 0x77u);
  EXPECT_EQ(second, 0x77u);
}

TEST_F(ReaderCard, OpeningRemovesOnlyTheTemporaryFilesNobodyIsWriting) {
  PutCard(kFullCard);
  // A live writer holds the lock on its temporary file; a killed one held it
  // no longer.
  WriteFile(Reader(0) / ".card.tmp-Live01", "serial=0x1\n");
  const int live = open((Reader(0) / ".card.tmp-Live01").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  WriteFile(Reader(0) / ".card.tmp-Dead01", "serial=0x2\n");
  WriteFile(Reader(0) / ".samtrade.tmp-Dead02", "7\n");
  WriteFile(Reader(0) / ".other.tmp-Keep01", "x");
  ASSERT_EQ(OpenAndFind(), 1);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", ".card.tmp-Live01", ".other.tmp-Keep01"}));
  close(live);
  RWD_Close();
  ASSERT_EQ(OpenAndFind(), 1);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", ".other.tmp-Keep01"}));
}

TEST_F(ReaderCard, UnpluggedReaderDoesNotOpen) {
  std::filesystem::remove_all(Reader(0));
  EXPECT_NE(RWD_Open(), 0);
  uint32_t serial = 5;
  EXPECT_LE(FindCard(&serial), 0);
  CardBuffers b;
  EXPECT_NE(ReadAllCustomerInfo(&b.info), 0);
  EXPECT_NE(RWD_Beep(300), 0);
  std::filesystem::create_directories(Reader(0));  // plugged in: the next try opens
  EXPECT_EQ(RWD_Open(), 0);
}

TEST_F(ReaderCard, ReaderUnpluggedWhileOpenFindsNoCard) {
  PutCard(kFullCard);
  EXPECT_EQ(OpenAndFind(), 1);
  std::filesystem::rename(Reader(0), tmp_ / "readers" / "0.unplugged");
  uint32_t serial = 0;
  EXPECT_LE(FindCard(&serial), 0);
  EXPECT_EQ(serial, 0u);
}

TEST_F(ReaderCard, NoCardAndCardsThatWent) {
  uint32_t serial = 1;
  EXPECT_EQ(OpenAndFind(&serial), 0);
  EXPECT_EQ(serial, 0u);
  CardBuffers none;
  EXPECT_NE(ReadAllCustomerInfo(&none.info), 0);
  EXPECT_FALSE(none.Failure().empty());

  PutCard("serial=1\ncustomer=1\n");
  ASSERT_EQ(FindCard(&serial), 1);
  std::filesystem::remove(CardFile());
  CardBuffers gone;
  EXPECT_NE(ReadAllCustomerInfo(&gone.info), 0);
  EXPECT_NE(gone.Failure().find("移开"), std::string::npos) << gone.Failure();

  PutCard("serial=1\ncustomer=1\n");
  ASSERT_EQ(FindCard(&serial), 1);
  PutCard("serial=2\ncustomer=2\n");  // exchanged for another card
  CardBuffers other;
  EXPECT_NE(ReadAllCustomerInfo(&other.info), 0);
  EXPECT_EQ(other.info.CustomerId, 0);
}

TEST_F(ReaderCard, IdxCommNamesTheReaderAndReaderDirTheBase) {
  std::filesystem::create_directories(Reader(3));
  PutCard("serial=100\ncustomer=100\n", 0);
  PutCard("serial=103\ncustomer=103\n", 3);
  WriteFile(std::filesystem::path(system_) / "ZaviVU.Ini", "[AUTOINPUT]\r\nIDXComm=3\r\n");
  uint32_t serial = 0;
  EXPECT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, 103u);

  // The hand-set key comes before the environment.
  const auto other = tmp_ / "elsewhere";
  std::filesystem::create_directories(other / "3");
  WriteFile(other / "3" / "card", "serial=203\n");
  WriteFile(std::filesystem::path(system_) / "ZaviVU.Ini",
            "[AUTOINPUT]\r\nIDXComm=3\r\n[SysMode]\r\nReaderDir=" + other.string() + "\r\n");
  EXPECT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, 203u);

  WriteFile(std::filesystem::path(system_) / "ZaviVU.Ini", "[AUTOINPUT]\r\nIDXComm=-1\r\n");
  EXPECT_NE(RWD_Open(), 0);
}

TEST_F(ReaderCard, DefaultBaseIsUnderTheSystemDirectory) {
  unsetenv("VARNOK_READER_DIR");
  EXPECT_NE(RWD_Open(), 0);
  std::filesystem::create_directories(std::filesystem::path(system_) / "readers" / "0");
  WriteFile(std::filesystem::path(system_) / "readers" / "0" / "card", "serial=42\n");
  uint32_t serial = 0;
  EXPECT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, 42u);
}

TEST_F(ReaderCard, ReportsPurseBalancesAndSamTerminalIdForCpuCards) {
  PutCard(kFullCard);
  OpenAndFind();
  int32_t balance = -1, count = -1, value = -1;
  ASSERT_EQ(ReadEPinfo(1, &balance, &count, &value, 1), 0);
  EXPECT_EQ(balance, 10000);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(ReadEPinfo(2, &balance, &count, &value, 1), 0);
  EXPECT_EQ(balance, 5000);
  EXPECT_EQ(count, 1);
  EXPECT_NE(ReadEPinfo(3, &balance, &count, &value, 1), 0);
  EXPECT_NE(ReadEPinfo(1, nullptr, &count, &value, 1), 0);

  unsigned char id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_NE(GetSamTermId(id), 0);  // type 1 has none
  for (unsigned char x : id) EXPECT_EQ(x, 0);

  PutCard("serial=8\ntype=8\nsamtermid=0102030405060708\n");
  uint32_t serial = 0;
  ASSERT_EQ(FindCard(&serial), 8);
  ASSERT_EQ(GetSamTermId(id), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(id[i], i + 1);
}

TEST_F(ReaderCard, BeepsAreRecordedInTheReaderFolder) {
  OpenAndFind();
  EXPECT_EQ(RWD_Beep(300), 0);
  EXPECT_EQ(RWD_Beep(300), 0);
  const std::string log = ReadFile(Reader(0) / "beeps");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find(" 300\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Debits

class Debit : public ReaderWorld {
 protected:
  void SetUp() override {
    ReaderWorld::SetUp();
    PutCard(kFullCard);
    ASSERT_EQ(OpenAndFind(), 1);
  }
  int32_t Account(int32_t amount, const char* asn = "3100000000002001") {
    return WriteAccountInfo(amount, asn, "2026-12-22 10:00:00", &tac_, &no_, 0);
  }
  int32_t Subsidy(int32_t amount, const char* asn = "3100000000002001") {
    return WriteSubsidyInfo(amount, asn, "2026-12-22 10:00:00", &tac_, &no_, 0);
  }
  travik::Card Parsed() {
    auto r = travik::ParseCard(CardText());
    EXPECT_TRUE(r.ok) << r.error;
    return r.card;
  }
  uint32_t tac_ = 0, no_ = 0;
};

TEST_F(Debit, TakesTheAmountFromTheRightPurseAndKeepsTheRestOfTheFile) {
  ASSERT_EQ(Account(1234), 0);
  EXPECT_EQ(no_, 1u);
  const uint32_t firstTac = tac_;
  travik::Card c = Parsed();
  EXPECT_EQ(c.account, 10000 - 1234);
  EXPECT_EQ(c.accountCount, 4);
  EXPECT_EQ(c.subsidy, 5000);
  EXPECT_EQ(c.subsidyCount, 1);
  std::string expected = kFullCard;
  expected.replace(expected.find("account=10000\naccount_count=3"), 29, "account=8766\naccount_count=4");
  EXPECT_EQ(CardText(), expected);

  ASSERT_EQ(Subsidy(5000), 0);  // the whole purse
  EXPECT_EQ(no_, 2u);
  EXPECT_NE(tac_, firstTac);
  c = Parsed();
  EXPECT_EQ(c.subsidy, 0);
  EXPECT_EQ(c.subsidyCount, 2);
  EXPECT_EQ(c.account, 8766);

  int32_t balance = 0, count = 0, value = 0;
  ASSERT_EQ(ReadEPinfo(2, &balance, &count, &value, 1), 0);
  EXPECT_EQ(balance, 0);
  EXPECT_EQ(count, 2);
  // Only the card and the trade counter: no temporary file left behind.
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", "samtrade"}));
}

TEST_F(Debit, TacIsDeterministic) {
  ASSERT_EQ(Account(100), 0);
  const uint32_t tac = tac_;
  // The same card, the same debit, the same trade number elsewhere: the same TAC.
  PutCard(kFullCard);
  std::filesystem::remove(Reader(0) / "samtrade");
  uint32_t serial = 0;
  FindCard(&serial);
  ASSERT_EQ(Account(100), 0);
  EXPECT_EQ(tac_, tac);
  EXPECT_EQ(no_, 1u);
}

struct Refusal {
  const char* what;
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }
  int purse;
  int32_t amount;
  const char* asn;
};

class DebitRefused : public Debit, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DebitRefused, LeavesCardAndCounterUntouched) {
  ASSERT_EQ(Account(1), 0);  // trade number 1 given out
  const std::string before = CardText();
  const std::string counter = ReadFile(Reader(0) / "samtrade");
  tac_ = no_ = 0xABCD;
  const Refusal& r = GetParam();
  EXPECT_NE(r.purse == 1 ? Account(r.amount, r.asn) : Subsidy(r.amount, r.asn), 0);
  EXPECT_EQ(CardText(), before);
  EXPECT_EQ(ReadFile(Reader(0) / "samtrade"), counter);
  EXPECT_EQ(tac_, 0xABCDu);
  EXPECT_EQ(no_, 0xABCDu);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", "samtrade"}));
  ASSERT_EQ(Account(1), 0);
  EXPECT_EQ(no_, 2u);  // no number was used up by the refusal
}

INSTANTIATE_TEST_SUITE_P(Table, DebitRefused,
                         ::testing::Values(Refusal{"zero", 1, 0, "3100000000002001"},
                                           Refusal{"negative", 2, -5, "3100000000002001"},
                                           Refusal{"above_account", 1, 10000, "3100000000002001"},
                                           Refusal{"above_subsidy", 2, 5001, "3100000000002001"},
                                           Refusal{"min_int", 1, INT32_MIN, "3100000000002001"},
                                           Refusal{"other_cards_asn", 1, 1, "3100000000002002"},
                                           Refusal{"no_asn", 1, 1, nullptr}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Debit, NeverGrowsTheCardPastWhatAReadTakes) {
  // Cards filled to the size limit with a comment.
  auto atLimit = [](std::string card) {
    const std::string head = "# ";
    card = head + std::string(travik::kCardFileMaxBytes - card.size() - head.size() - 1, 'p') + "\n" + card;
    EXPECT_EQ(card.size(), travik::kCardFileMaxBytes);
    return card;
  };
  const std::string base = "serial=0x1A2B1001\nasn=3100000000002001\n";
  struct Case { const char* what; std::string card; int purse; int32_t amount; bool debited; } cases[] = {
      {"use count gains a digit", atLimit(base + "account=500\naccount_count=9\n"), 1, 1, false},
      {"a line is added", atLimit(base + "subsidy=500\n"), 2, 1, false},
      {"balance loses a digit", atLimit(base + "account=1000\naccount_count=5\n"), 1, 1, true},
      {"same length", atLimit(base + "account=500\naccount_count=5\n"), 1, 1, true},
  };
  for (const auto& c : cases) {
    PutCard(c.card);
    std::filesystem::remove(Reader(0) / "samtrade");
    ASSERT_EQ(OpenAndFind(), 1) << c.what;
    tac_ = no_ = 0xABCD;
    const int32_t rc = c.purse == 1 ? Account(c.amount) : Subsidy(c.amount);
    if (!c.debited) {
      EXPECT_EQ(rc, 7) << c.what;
      EXPECT_EQ(CardText(), c.card) << c.what;
      EXPECT_EQ(tac_, 0xABCDu) << c.what << ": no TAC for a refused debit";
      EXPECT_FALSE(std::filesystem::exists(Reader(0) / "samtrade")) << c.what << ": a trade number was used up";
    } else {
      EXPECT_EQ(rc, 0) << c.what;
      EXPECT_LE(CardText().size(), travik::kCardFileMaxBytes) << c.what;
    }
    // Either way the card still reads.
    CardBuffers b;
    EXPECT_EQ(ReadAllCustomerInfo(&b.info), 0) << c.what << ": " << b.Failure();
    EXPECT_EQ(FolderEntries(Reader(0)).count("card"), 1u);
  }
}

TEST_F(Debit, RefusesACardThatHasGone) {
  std::filesystem::remove(CardFile());
  EXPECT_NE(Account(1), 0);
  EXPECT_FALSE(std::filesystem::exists(CardFile()));

  const std::string other = "serial=0x99\naccount=10000\nasn=3100000000002001\n";
  PutCard(other);  // another card took its place
  EXPECT_NE(Account(1), 0);
  EXPECT_EQ(CardText(), other);
  EXPECT_FALSE(std::filesystem::exists(Reader(0) / "samtrade"));

  RWD_Close();
  EXPECT_NE(Account(1), 0);
  EXPECT_EQ(CardText(), other);
}

// A hand moves the cards at the moment the debit writes: the debit has read
// the card and written its new content, and has not yet replaced the card
// (support/hand_at_reader.h). The debit lands on the card it read or not at
// all, and says which.
enum class Holds { Nothing, TheCardRead, TheCardDebited, TheOtherCard };

struct HandMove {
  const char* what;
  friend void PrintTo(const HandMove& c, std::ostream* os) { *os << c.what; }
  // Moves the cards: the card file, a place off the reader, another card's text.
  void (*move)(const std::filesystem::path& card, const std::filesystem::path& away, const std::string& other);
  int32_t rc;     // the debit's answer
  Holds reader;   // what then lies on the reader
  Holds away;     // and off it
};

class DebitWhileTheCardMoves : public Debit, public ::testing::WithParamInterface<HandMove> {};

TEST_P(DebitWhileTheCardMoves, LandsOnTheCardItReadOrNowhere) {
  const HandMove& c = GetParam();
  // Another card, under the same serial (a card issued again): only which
  // file it is tells it apart.
  const std::string other = "serial=0x1A2B1001\nasn=3100000000002001\naccount=777\nname=李四\n";
  const std::filesystem::path away = tmp_ / "taken-off.card";
  tac_ = no_ = 0xABCD;
  int32_t rc = -1;
  {
    HandAtReader hand(Reader(0));
    ASSERT_TRUE(hand.ok());
    std::thread debit([&] { rc = Account(100); });
    const bool seen = hand.WaitForTheWrite();
    if (seen) c.move(CardFile(), away, other);
    hand.LetGo();
    debit.join();
    ASSERT_TRUE(seen) << "the debit wrote no new card file";
  }
  EXPECT_EQ(rc, c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(tac_, 0xABCDu) << "a TAC for a debit that did not happen";
  }
  std::string debited = kFullCard;
  debited.replace(debited.find("account=10000\naccount_count=3"), 29, "account=9900\naccount_count=4");
  auto expect = [&](const std::filesystem::path& file, Holds holds) {
    switch (holds) {
      case Holds::Nothing:
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
        break;
      case Holds::TheCardRead:
        EXPECT_EQ(ReadFile(file), kFullCard) << file;
        break;
      case Holds::TheCardDebited:
        EXPECT_EQ(ReadFile(file), debited) << file;
        break;
      case Holds::TheOtherCard:
        EXPECT_EQ(ReadFile(file), other) << file;
        break;
    }
  };
  expect(CardFile(), c.reader);
  expect(away, c.away);
  for (const std::string& name : FolderEntries(Reader(0)))
    EXPECT_TRUE(name == "card" || name == "samtrade") << name << " was left in the reader folder";
}

namespace fs = std::filesystem;
INSTANTIATE_TEST_SUITE_P(
    Table, DebitWhileTheCardMoves,
    ::testing::Values(
        HandMove{"taken_off",
                 [](const fs::path& card, const fs::path& away, const std::string&) { fs::rename(card, away); },
                 2, Holds::Nothing, Holds::TheCardRead},
        HandMove{"another_card_put_on",
                 [](const fs::path& card, const fs::path& away, const std::string& other) {
                   fs::rename(card, away);
                   WriteFile(card, other);
                 },
                 2, Holds::TheOtherCard, Holds::TheCardRead},
        HandMove{"another_card_renamed_over_it",
                 [](const fs::path& card, const fs::path&, const std::string& other) {
                   WriteFile(card.parent_path() / "incoming", other);
                   fs::rename(card.parent_path() / "incoming", card);
                 },
                 2, Holds::TheOtherCard, Holds::Nothing},
        HandMove{"rewritten_in_place",
                 [](const fs::path& card, const fs::path&, const std::string& other) { WriteFile(card, other); },
                 2, Holds::TheOtherCard, Holds::Nothing},
        HandMove{"a_copy_put_back",
                 [](const fs::path& card, const fs::path& away, const std::string&) {
                   fs::rename(card, away);
                   fs::copy_file(away, card);
                 },
                 2, Holds::TheCardRead, Holds::TheCardRead},
        HandMove{"taken_off_and_put_back",
                 [](const fs::path& card, const fs::path& away, const std::string&) {
                   fs::rename(card, away);
                   fs::rename(away, card);
                 },
                 0, Holds::TheCardDebited, Holds::Nothing}),
    [](const auto& info) { return std::string(info.param.what); });

// A card tool that never lets go of the reader: the debit gives up within
// its wait and takes nothing.
TEST_F(Debit, AReaderThatStaysBusyRefusesWithinItsWait) {
  const std::string before = CardText();
  HandAtReader hand(Reader(0));
  ASSERT_TRUE(hand.ok());
  tac_ = 0xABCD;
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(Account(100), 8);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
  EXPECT_LT(ms, 1000) << "the window would freeze";
  EXPECT_EQ(CardText(), before);
  EXPECT_EQ(tac_, 0xABCDu);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", "samtrade"}));
}

TEST_F(Debit, RefusesMissingOutputs) {
  const std::string before = CardText();
  EXPECT_NE(WriteAccountInfo(1, "3100000000002001", "2026-12-22 10:00:00", nullptr, &no_, 0), 0);
  EXPECT_NE(WriteSubsidyInfo(1, "3100000000002001", "2026-12-22 10:00:00", &tac_, nullptr, 0), 0);
  EXPECT_NE(WriteSubsidyInfo(1, "3100000000002001", nullptr, &tac_, &no_, 0), 0);
  EXPECT_EQ(CardText(), before);
}

TEST_F(Debit, SamTradeNumbersIncreasePerReaderAcrossReopens) {
  for (uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(Account(1), 0);
    EXPECT_EQ(no_, i);
  }
  RWD_Close();
  OpenAndFind();
  ASSERT_EQ(Subsidy(1), 0);
  EXPECT_EQ(no_, 4u);
  EXPECT_EQ(ReadFile(Reader(0) / "samtrade"), "4\n");

  // Another reader counts on its own.
  std::filesystem::create_directories(Reader(1));
  WriteFile(CardFile(1), kFullCard);
  WriteFile(std::filesystem::path(system_) / "ZaviVU.Ini", "[AUTOINPUT]\nIDXComm=1\n");
  OpenAndFind();
  ASSERT_EQ(Account(1), 0);
  EXPECT_EQ(no_, 1u);
}

TEST_F(Debit, DamagedTradeCounterRefusesRatherThanStartingAgain) {
  ASSERT_EQ(Account(1), 0);
  const std::string before = CardText();
  WriteFile(Reader(0) / "samtrade", "12x\n");
  EXPECT_NE(Account(1), 0);
  EXPECT_EQ(CardText(), before);
  WriteFile(Reader(0) / "samtrade", "4294967295\n");  // used up
  EXPECT_NE(Account(1), 0);
  EXPECT_EQ(CardText(), before);
}

TEST_F(Debit, AFailedWriteRefusesAndKeepsTheCard) {
  // A child whose files may not grow past 16 bytes: the trade counter still
  // fits, the new card does not (works for root too, unlike permissions).
  const std::string before = CardText();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    uint32_t tac = 0, no = 0;
    const int32_t rc = WriteAccountInfo(1, "3100000000002001", "2026-12-22 10:00:00", &tac, &no, 0);
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the debit reported success";
  EXPECT_EQ(CardText(), before);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", "samtrade"}));
  ASSERT_EQ(Account(1), 0);
  EXPECT_GT(no_, 1u);  // the refused debit's number is never given out again
}

TEST_F(Debit, KilledInTheMiddleLeavesAWholeCard) {
  // A child debits one fen after another and is killed at some moment; the
  // card file is always one whole state: the old one or the new one.
  for (int round = 0; round < 8; ++round) {
    const std::string before = CardText();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RWD_Open();
      uint32_t serial = 0, tac = 0, no = 0;
      FindCard(&serial);
      for (;;)
        if (WriteAccountInfo(1, "3100000000002001", "2026-12-22 10:00:00", &tac, &no, 0) != 0) _exit(3);
    }
    // Killed once it is debiting, a different moment into it each round:
    // the moment is the test's input.
    EXPECT_TRUE(varnok::test::PollUntil([&] { return CardText() != before; }, 5000, 1)) << "round " << round;
    usleep(static_cast<useconds_t>(round * 1500));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the debits stopped on their own in round " << round;
    const travik::Card c = Parsed();
    EXPECT_EQ(c.account + c.accountCount, 10000 + 3) << "round " << round;
    EXPECT_EQ(c.subsidy, 5000);
    EXPECT_EQ(c.name, "张三");
  }
  // What an interrupted write left behind goes when the reader is opened.
  EXPECT_EQ(RWD_Open(), 0);
  EXPECT_EQ(FolderEntries(Reader(0)), (std::set<std::string>{"card", "samtrade"}));
}

TEST_F(Debit, TwoThreadsNeverLoseADebit) {
  std::set<uint32_t> numbers;
  std::mutex m;
  auto work = [&] {
    for (int i = 0; i < 40; ++i) {
      uint32_t tac = 0, no = 0;
      ASSERT_EQ(WriteAccountInfo(1, "3100000000002001", "2026-12-22 10:00:00", &tac, &no, 0), 0);
      std::lock_guard lock(m);
      numbers.insert(no);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  const travik::Card c = Parsed();
  EXPECT_EQ(c.account, 10000 - 80);
  EXPECT_EQ(c.accountCount, 3 + 80);
  EXPECT_EQ(numbers.size(), 80u);
  EXPECT_EQ(*numbers.rbegin(), 80u);
}

TEST(ReaderLibrary, ExportsExactlyTheReaderFunctions) {
  const auto exported = test::ExportedSymbols(TRAVIK_LIBRARY_FILE);
  ASSERT_TRUE(exported);
  const std::set<std::string>& names = *exported;
  EXPECT_EQ(names, (std::set<std::string>{"SetFirstRwd", "SetCompCardType", "SetSysWorkMode", "RWD_Open",
                                          "RWD_Close", "FindCard", "ReadAllCustomerInfo", "ReadEPinfo",
                                          "GetSamTermId", "WriteAccountInfo", "WriteSubsidyInfo", "RWD_Beep"}));
}

}  // namespace
}  // namespace varnok::test

#include <gtest/gtest.h>

#include "card/card_file.h"

namespace {

using travik::ParseCard;

TEST(CardFile, ReadsEveryFieldAndDefaults) {
  const auto r = ParseCard(
      "\xEF\xBB\xBF# a comment\r\n"
      "  Serial = 0xDEADBEEF \r\n"
      "type=8\nkind=2\ncustomer=1001\ncardno=2001\nstatus=240\nmedical=-3\nsequence=4\ntotal=-50\n"
      "account=10000\naccount_count=3\nsubsidy=5000\nsubsidy_count=1\n"
      "name=张三\noutid=S1001\nidcard=11010119900101100X\nbarcode=L1001\nasn=3100000000002001\n"
      "samtermid=00112233445566ff\nsysid=7\ncardkey=0123456789AB\nfailure=坏卡\n\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto& c = r.card;
  EXPECT_EQ(c.serial, 0xDEADBEEFu);
  EXPECT_EQ(c.type, 8);
  EXPECT_EQ(c.kind, 2);
  EXPECT_EQ(c.customer, 1001);
  EXPECT_EQ(c.cardNo, 2001);
  EXPECT_EQ(c.status, 240);
  EXPECT_EQ(c.medical, -3);
  EXPECT_EQ(c.sequence, 4);
  EXPECT_EQ(c.total, -50);
  EXPECT_EQ(c.account, 10000);
  EXPECT_EQ(c.accountCount, 3);
  EXPECT_EQ(c.subsidy, 5000);
  EXPECT_EQ(c.subsidyCount, 1);
  EXPECT_EQ(c.name, "张三");
  EXPECT_EQ(c.outId, "S1001");
  EXPECT_EQ(c.idCard, "11010119900101100X");
  EXPECT_EQ(c.barcode, "L1001");
  EXPECT_EQ(c.asn, "3100000000002001");
  ASSERT_TRUE(c.samTermId);
  EXPECT_EQ((*c.samTermId)[0], 0x00);
  EXPECT_EQ((*c.samTermId)[7], 0xFF);
  EXPECT_EQ(c.sysId, 7);
  EXPECT_EQ(c.cardKey.value_or(""), "0123456789AB");
  EXPECT_EQ(c.failure.value_or(""), "坏卡");

  const auto d = ParseCard("serial=12");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.card.serial, 12u);
  EXPECT_EQ(d.card.type, 1);
  EXPECT_EQ(d.card.status, 241);
  EXPECT_FALSE(d.card.cardKey);
  EXPECT_FALSE(d.card.failure);
  EXPECT_FALSE(d.card.samTermId);
}

TEST(CardFile, EmptyFailureStillFails) {
  const auto r = ParseCard("serial=1\nfailure=\n");
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.card.failure);
  EXPECT_FALSE(r.card.failure->empty());
}

struct Malformed {
  const char* what;
  friend void PrintTo(const Malformed& c, std::ostream* os) { *os << c.what; }
  std::string text;
  std::string expected;  // part of the error
};

class CardFileMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(CardFileMalformed, IsRefusedWithTheLineAndTheFault) {
  const auto r = ParseCard(GetParam().text);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().expected), std::string::npos) << r.error;
  EXPECT_LE(r.error.size(), 127u * 3 / 2 + 10);  // short enough for the reader's buffer
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFileMalformed,
    ::testing::Values(
        Malformed{"empty", "", "缺少 serial"},
        Malformed{"only comments", "# nothing\n\n", "缺少 serial"},
        Malformed{"no equals sign", "serial=1\nname 张三\n", "第2行"},
        Malformed{"empty key", "serial=1\n=5\n", "缺少字段名"},
        Malformed{"unknown key", "serial=1\ncolour=blue\n", "未知字段 colour"},
        Malformed{"duplicate key", "serial=1\nSERIAL=2\n", "重复"},
        Malformed{"serial zero", "serial=0\n", "serial 超出范围"},
        Malformed{"serial too big", "serial=0x100000000\n", "serial 超出范围"},
        Malformed{"serial not a number", "serial=abc\n", "serial 不是整数"},
        Malformed{"hex with sign", "serial=-0x5\n", "serial 不是整数"},
        Malformed{"trailing junk", "serial=12abc\n", "不是整数"},
        Malformed{"huge number", "serial=1\ncustomer=99999999999999999999\n", "customer 不是整数"},
        Malformed{"int32 overflow", "serial=1\ncardno=2147483648\n", "cardno 超出范围"},
        Malformed{"status above a byte", "serial=1\nstatus=256\n", "status 超出范围"},
        Malformed{"type zero", "serial=1\ntype=0\n", "type 超出范围"},
        Malformed{"negative balance", "serial=1\naccount=-1\n", "account 超出范围"},
        Malformed{"negative count", "serial=1\nsubsidy_count=-1\n", "subsidy_count 超出范围"},
        Malformed{"money with decimals", "serial=1\naccount=10.50\n", "account 不是整数"},
        Malformed{"invalid UTF-8", "serial=1\nname=\xD5\xC5\xC8\xFD\n", "不是UTF-8"},
        Malformed{"not in the code page", "serial=1\nname=😀\n", "代码页"},
        Malformed{"short SAM id", "serial=1\nsamtermid=0011\n", "samtermid"},
        Malformed{"SAM id not hex", "serial=1\nsamtermid=00112233445566GG\n", "samtermid"},
        Malformed{"too large", std::string("serial=1\n") + std::string(70000, '#'), "文件过大"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(CardFile, MalformedFileStillTellsItsSerial) {
  EXPECT_EQ(ParseCard("junk\nserial=0x55\n").serial.value_or(0), 0x55u);
  EXPECT_EQ(ParseCard("serial=0x66\ncolour=blue\n").serial.value_or(0), 0x66u);
  EXPECT_FALSE(ParseCard("junk\n").serial);
}

TEST(CardFile, FormatReadsBackTheSame) {
  travik::Card c;
  c.serial = 0xFFFFFFFF;
  c.type = 8;
  c.kind = 1;
  c.customer = -1;
  c.account = 0x7FFFFFFF;
  c.name = "钱七";
  c.asn = "x=y";  // '=' inside a value
  c.samTermId = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  c.cardKey = "K";
  c.failure = "坏";
  const auto r = ParseCard(travik::FormatCard(c));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(travik::FormatCard(r.card), travik::FormatCard(c));
  EXPECT_EQ(r.card.asn, "x=y");
}

TEST(CardFile, ReplaceKeepsEveryOtherLineByteForByte) {
  const std::string original = "\xEF\xBB\xBF# 张三的卡\r\nserial=1\r\n  ACCOUNT = 500\r\nname=张三\r\n#account=1\r\n";
  const std::string out = travik::ReplaceFields(original, {{"account", "400"}, {"account_count", "1"}});
  EXPECT_EQ(out, "\xEF\xBB\xBF# 张三的卡\r\nserial=1\r\naccount=400\r\nname=张三\r\n#account=1\r\naccount_count=1\n");
  // A last line without its line end.
  EXPECT_EQ(travik::ReplaceFields("serial=1\naccount=5", {{"account", "4"}}), "serial=1\naccount=4");
  EXPECT_EQ(travik::ReplaceFields("serial=1", {{"account", "4"}}), "serial=1\naccount=4\n");
}

}  // namespace

// The card model answers each storage-card command as a reader would; the
// cases are scripts of commands and the replies they must get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "classic_card.h"

namespace vcard {
namespace {

using varnok::test::FromHex;
using varnok::test::ToHex;

const std::string kZeros16 = "00000000000000000000000000000000";
const std::string kData16 = "00112233445566778899AABBCCDDEEFF";

// Commands, built as a caller writes them.
std::string LoadKey(int slot, const std::string& key) { return "FF8200" + std::string(slot ? "01" : "00") + "06" + key; }
std::string Auth(int block, bool keyB = false, int slot = 0) {
  char b[5];
  std::snprintf(b, sizeof b, "%04X", block);
  return std::string("FF860000050100") + (b + 2) + (keyB ? "61" : "60") + (slot ? "01" : "00");
}
std::string Read(int block) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", block);
  return std::string("FFB000") + b + "10";
}
std::string Update(int block, const std::string& data) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", block);
  return std::string("FFD600") + b + "10" + data;
}
const std::string kTransport = "FFFFFFFFFFFF";

struct Step {
  std::string apdu, reply;
};
struct Case {
  const char* name;
  Size size;
  std::vector<Step> steps;
};

const std::vector<Case> kCases = {
    {"GetUid", Size::Classic1K, {{"FFCA000000", "A1B2C3D49000"}, {"FFCA010000", "6B00"}, {"FFCA00000000", "6700"}}},
    {"WrongKeyIsRefused",
     Size::Classic1K,
     {{LoadKey(0, "000000000000"), "9000"},
      {Auth(4), "6300"},
      {Read(4), "6982"},
      {Auth(4, true), "6300"},
      {Update(4, kData16), "6982"}}},
    {"WrongKeyEndsAnEarlierAuthentication",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"},
      {LoadKey(1, "000000000000"), "9000"},
      {Auth(4), "9000"},
      {Read(4), kZeros16 + "9000"},
      {Auth(5, false, 1), "6300"},
      {Read(4), "6982"}}},
    {"NoKeyInTheSlot", Size::Classic1K, {{Auth(4, false, 1), "6986"}, {"FF860000050100046002", "6B00"}}},
    {"OnlyTheAuthenticatedSector",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"},
      {Auth(6), "9000"},
      {Read(4), kZeros16 + "9000"},
      {Read(3), "6982"},
      {Read(8), "6982"},
      {Update(8, kData16), "6982"},
      {Update(5, kData16), "9000"},
      {Read(5), kData16 + "9000"}}},
    {"KeyBAuthenticatesToo",
     Size::Classic1K,
     {{LoadKey(1, kTransport), "9000"}, {Auth(63, true, 1), "9000"}, {Read(62), kZeros16 + "9000"}}},
    {"TrailerShowsKeyAAsZeros",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"}, {Auth(7), "9000"}, {Read(7), "000000000000FF078069FFFFFFFFFFFF9000"}}},
    {"ManufacturerBlockIsNotWritable",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"},
      {Auth(0), "9000"},
      {Update(0, kData16), "6986"},
      {Read(0), "A1B2C3D4040804000000000000000000" "9000"},
      {Update(1, kData16), "9000"}}},
    {"ANewKeyTakesEffect",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"},
      {Auth(4), "9000"},
      {Update(7, "A0A1A2A3A4A5FF078069B0B1B2B3B4B5"), "9000"},
      {Auth(4), "6300"},
      {LoadKey(0, "A0A1A2A3A4A5"), "9000"},
      {Auth(4), "9000"},
      {Read(7), "000000000000FF078069B0B1B2B3B4B59000"}}},
    {"WrongLengths",
     Size::Classic1K,
     {{"FFCA00", "6700"},
      {"", "6700"},
      {"FF820000051122334455", "6700"},
      {LoadKey(0, kTransport) + "00", "6700"},
      {"FF8600000401000460", "6700"},
      {LoadKey(0, kTransport), "9000"},
      {Auth(4), "9000"},
      {"FFB000040F", "6700"},
      {"FFB0000410FF", "6700"},
      {"FFD600040F" + kData16.substr(0, 30), "6700"},
      {Update(4, kData16) + "00", "6700"},
      {"FF00400004010101", "6700"}}},
    {"NoSuchBlock",
     Size::Classic1K,
     {{LoadKey(0, kTransport), "9000"}, {Auth(64), "6A82"}, {Read(64), "6A82"}, {Update(200, kData16), "6A82"}}},
    {"FourKSectorsOfSixteenBlocks",
     Size::Classic4K,
     {{LoadKey(0, kTransport), "9000"},
      {Auth(240), "9000"},
      {Update(250, kData16), "9000"},
      {Read(250), kData16 + "9000"},
      {Read(255), "000000000000FF078069FFFFFFFFFFFF9000"},
      {Read(239), "6982"}}},
    {"ClassAndInstruction", Size::Classic1K, {{"00CA000000", "6E00"}, {"FF12000000", "6D00"}, {"FFB0010410", "6B00"}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClassicCardScript : public ::testing::TestWithParam<Case> {};

TEST_P(ClassicCardScript, RepliesAsAReader) {
  ClassicCard card(0xA1B2C3D4, GetParam().size);
  for (const Step& step : GetParam().steps) EXPECT_EQ(ToHex(card.Process(FromHex(step.apdu))), step.reply) << step.apdu;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassicCardScript, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassicCard, ResetForgetsTheAuthenticationNotTheMemory) {
  ClassicCard card(1);
  card.Process(FromHex(LoadKey(0, kTransport)));
  card.Process(FromHex(Auth(4)));
  card.Process(FromHex(Update(4, kData16)));
  card.Reset();
  EXPECT_EQ(ToHex(card.Process(FromHex(Read(4)))), "6982");
  card.Process(FromHex(Auth(4)));
  EXPECT_EQ(ToHex(card.Process(FromHex(Read(4)))), kData16 + "9000");
}

TEST(ClassicCard, ImageRoundTripAndSize) {
  ClassicCard card(0x01020304, Size::Classic4K);
  auto copy = ClassicCard::FromImage(card.Image());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Uid(), 0x01020304u);
  EXPECT_EQ(copy->CardSize(), Size::Classic4K);
  EXPECT_FALSE(ClassicCard::FromImage(Bytes(1023)));
  EXPECT_FALSE(ClassicCard::FromImage(Bytes()));
  EXPECT_TRUE(ClassicCard::FromImage(Bytes(1024)));
}

TEST(ClassicCard, BuzzerCountsBeeps) {
  ClassicCard card(1);
  EXPECT_EQ(ToHex(card.Process(FromHex("FF00400F0401010301"))), "9000");
  EXPECT_EQ(ToHex(card.Process(FromHex("FF00400F0402010001"))), "9000");
  EXPECT_EQ(card.Beeps(), 4);
  EXPECT_EQ(card.BeepMs(), 3 * 100 + 200);
  EXPECT_EQ(ToHex(card.Process(FromHex("FF00410F0401010301"))), "6B00");
}

}  // namespace
}  // namespace vcard

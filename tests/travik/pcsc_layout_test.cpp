// The card layout of PC/SC cards: SHA-256 and the key derivation, CRC, the
// encodings of the three areas, the set-up check.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "classic_card.h"
#include "pcsc/card_layout.h"
#include "pcsc/pcsc_transport.h"
#include "pcsc/sha256.h"

namespace travik::pcsc {
namespace {

std::string Hex(const uint8_t* p, std::size_t n) {
  std::string s;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}
std::string Hex(const Digest& d) { return Hex(d.data(), d.size()); }

TEST(Sha256, MatchesTheFipsExamples) {
  EXPECT_EQ(Hex(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One million 'a', fed in uneven pieces across the block boundaries.
  Sha256 s;
  const std::string chunk(997, 'a');
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t n = std::min(left, chunk.size());
    s.Update(chunk.data(), n);
    left -= n;
  }
  EXPECT_EQ(Hex(s.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HmacMatchesTheRfc4231Cases) {
  EXPECT_EQ(Hex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the block is hashed first (case 6).
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(CardLayout, Crc16IsCcittFalse) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x29B1);
}

TEST(CardLayout, KeysFollowTheCardMode) {
  const auto k = [](int mode, uint32_t uid, int sector) { return DeriveKeys("FFFFFFFFFFFF", mode, uid, sector); };
  auto same = [](const SectorKeys& x, const SectorKeys& y) { return x.a == y.a && x.b == y.b; };
  // 0: one key for every card and sector.
  EXPECT_TRUE(same(k(0, 1, 1), k(0, 2, 5)));
  // 1: one key per card.
  EXPECT_TRUE(same(k(1, 1, 1), k(1, 1, 5)));
  EXPECT_FALSE(same(k(1, 1, 1), k(1, 2, 1)));
  // 2: one key per sector of each card.
  EXPECT_FALSE(same(k(2, 1, 1), k(2, 1, 2)));
  EXPECT_FALSE(same(k(2, 1, 1), k(2, 2, 1)));
  // The modes differ from each other, the card key matters, A is not B.
  EXPECT_FALSE(same(k(0, 1, 1), k(1, 1, 1)));
  EXPECT_FALSE(same(k(1, 1, 1), k(2, 1, 1)));
  EXPECT_FALSE(same(k(2, 1, 1), DeriveKeys("FFFFFFFFFFFE", 2, 1, 1)));
  EXPECT_NE(k(2, 1, 1).a, k(2, 1, 1).b);
  // Negative modes as the settings allow them: -1 is 2, -2 is 1, 3 is 0.
  EXPECT_EQ(NormalizeCardMode(-1), 2);
  EXPECT_EQ(NormalizeCardMode(-2), 1);
  EXPECT_EQ(NormalizeCardMode(3), 0);
  EXPECT_TRUE(same(k(-1, 7, 3), k(2, 7, 3)));
  // Pinned: a change of the derivation would lock every issued card out.
  EXPECT_EQ(Hex(k(2, 0x1A2B3C4D, 1).a.data(), 6) + Hex(k(2, 0x1A2B3C4D, 1).b.data(), 6),
            Hex(HmacSha256("FFFFFFFFFFFF", std::string("VK\x02\x1A\x2B\x3C\x4D\x00\x01", 9)).data(), 12));
}

TEST(CardLayout, DataBlocksSkipTrailersAndTheManufacturerBlock) {
  EXPECT_EQ(DataBlocks(0), (std::vector<int>{1, 2}));
  EXPECT_EQ(DataBlocks(1), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(DataBlocks(31), (std::vector<int>{124, 125, 126}));
  EXPECT_EQ(TrailerBlock(31), 127);
}

TEST(CardLayout, CardSizeComesFromTheAtr) {
  EXPECT_EQ(CardSizeFromAtr(vcard::ClassicCard(1, vcard::Size::Classic1K).Atr()), CardSize::Classic1K);
  EXPECT_EQ(CardSizeFromAtr(vcard::ClassicCard(1, vcard::Size::Classic4K).Atr()), CardSize::Classic4K);
  Bytes other = vcard::ClassicCard(1).Atr();
  other[14] = 0x3A;  // card name of another storage card
  EXPECT_FALSE(CardSizeFromAtr(other));
  EXPECT_FALSE(CardSizeFromAtr({0x3B, 0x80, 0x80, 0x01, 0x01}));
  EXPECT_FALSE(CardSizeFromAtr({}));
}

TEST(CardLayout, SetupCheckRefusesOverlapsAndSectorsOffTheCard) {
  struct Case {
    int a0, a1, a2;
    CardSize size;
    bool ok;
  } cases[] = {
      {0, 1, 2, CardSize::Classic1K, true},    {5, 4, 13, CardSize::Classic1K, true},
      {0, 1, 14, CardSize::Classic1K, false},  {0, 1, 13, CardSize::Classic1K, true},
      {0, 1, 29, CardSize::Classic4K, true},   {0, 1, 30, CardSize::Classic4K, false},
      {16, 1, 2, CardSize::Classic1K, false},  {16, 1, 2, CardSize::Classic4K, true},
      {3, 3, 5, CardSize::Classic1K, false},   {4, 1, 2, CardSize::Classic1K, false},
      {0, 3, 2, CardSize::Classic1K, false},   {0, 1, 0, CardSize::Classic1K, false},
      {-1, 1, 2, CardSize::Classic1K, false},  {0, 40, 2, CardSize::Classic4K, false},
  };
  for (const Case& c : cases) {
    CardSetup s;
    s.addr0 = c.a0;
    s.addr1 = c.a1;
    s.addr2 = c.a2;
    const std::string why = CheckSetup(s, c.size);
    EXPECT_EQ(why.empty(), c.ok) << c.a0 << "/" << c.a1 << "/" << c.a2 << ": " << why;
    if (!c.ok) {
      EXPECT_EQ(why.rfind("卡区设置错误", 0), 0u) << why;
    }
  }
}

TEST(CardLayout, BasicAreaRoundTripsAndRejectsDamage) {
  BasicRecord r;
  r.kind = 2;
  r.status = 241;
  r.sysId = -7;
  r.customer = 1001;
  r.cardNo = 2001;
  r.medical = 1;
  r.sequence = 3;
  r.total = 2147483647;
  Bytes b = EncodeBasic(r);
  ASSERT_EQ(b.size(), 32u);
  BasicRecord back;
  std::string why;
  ASSERT_TRUE(DecodeBasic(b, back, why)) << why;
  EXPECT_EQ(back.kind, 2);
  EXPECT_EQ(back.sysId, -7);
  EXPECT_EQ(back.customer, 1001);
  EXPECT_EQ(back.total, 2147483647);
  for (std::size_t i : {3u, 17u, 31u}) {
    Bytes bad = b;
    bad[i] ^= 0x10;
    EXPECT_FALSE(DecodeBasic(bad, back, why)) << i;
    EXPECT_EQ(why, "卡数据错误: 基本信息校验错");
  }
  EXPECT_FALSE(DecodeBasic(Bytes(32, 0), back, why));  // a card never issued
  EXPECT_EQ(why, "卡数据错误: 未发行的卡(无基本信息)");
}

TEST(CardLayout, ExtendedTextsRoundTripAtTheirLimits) {
  ExtendedTexts t{std::string(21, 'n'), std::string(21, 'o'), std::string(19, '1'), std::string(21, 'b'),
                  std::string(21, '9')};
  t.name.replace(0, 4, "\xD5\xC5\xC8\xFD");  // GBK bytes are kept as they are
  Bytes b;
  ASSERT_TRUE(EncodeExtended(t, b));
  ASSERT_EQ(b.size(), 112u);
  ExtendedTexts back;
  std::string why;
  ASSERT_TRUE(DecodeExtended(b, back, why)) << why;
  EXPECT_EQ(back.name, t.name);
  EXPECT_EQ(back.outId, t.outId);
  EXPECT_EQ(back.idCard, t.idCard);
  EXPECT_EQ(back.barcode, t.barcode);
  EXPECT_EQ(back.asn, t.asn);
  b[40] ^= 1;
  EXPECT_FALSE(DecodeExtended(b, back, why));
  // One byte too many in any text is refused, not cut.
  ExtendedTexts longer = t;
  longer.idCard += '2';
  EXPECT_FALSE(EncodeExtended(longer, b));
  longer = t;
  longer.asn += '9';
  EXPECT_FALSE(EncodeExtended(longer, b));
}

TEST(CardLayout, TheCurrentPurseBlockIsTheValidNewerOne) {
  auto st = [](uint16_t gen) {
    PurseState s;
    s.generation = gen;
    return std::optional<PurseState>(s);
  };
  const std::optional<PurseState> none;
  EXPECT_EQ(CurrentPurseBlock(none, none), -1);
  EXPECT_EQ(CurrentPurseBlock(st(4), none), 0);
  EXPECT_EQ(CurrentPurseBlock(none, st(4)), 1);
  EXPECT_EQ(CurrentPurseBlock(st(4), st(5)), 1);
  EXPECT_EQ(CurrentPurseBlock(st(5), st(4)), 0);
  EXPECT_EQ(CurrentPurseBlock(st(0xFFFF), st(0)), 1);  // the generation wraps
  EXPECT_EQ(CurrentPurseBlock(st(0), st(0xFFFF)), 0);

  PurseState p{12345, 678, 65535, 2, 9};
  Bytes b = EncodePurse(p);
  ASSERT_EQ(b.size(), 16u);
  ASSERT_TRUE(DecodePurse(b.data()));
  EXPECT_EQ(*DecodePurse(b.data()), p);
  b[2] ^= 0x01;
  EXPECT_FALSE(DecodePurse(b.data()));
  EXPECT_FALSE(DecodePurse(Bytes(16, 0).data()));  // an empty block holds no state
}

TEST(ReaderChoice, FollowsTheReaderKey) {
  EXPECT_FALSE(ReaderChoiceFromSetting("", 0));
  EXPECT_FALSE(ReaderChoiceFromSetting("virtual", 0));
  EXPECT_FALSE(ReaderChoiceFromSetting(" Virtual ", 0));
  const auto byIndex = ReaderChoiceFromSetting("pcsc", 3);
  ASSERT_TRUE(byIndex);
  EXPECT_EQ(byIndex->index, 3);
  const auto byName = ReaderChoiceFromSetting("ACS ACR122U", 3);
  ASSERT_TRUE(byName);
  EXPECT_FALSE(byName->index);
  EXPECT_EQ(byName->prefix, "ACS ACR122U");
}

}  // namespace
}  // namespace travik::pcsc

#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace varnok::platform;

TEST(CodePage, KnownGbkBytes) {
  struct Case { const char* utf8; std::string gbk; } cases[] = {
      {"请放卡!", "\xC7\xEB\xB7\xC5\xBF\xA8!"},
      {"正常", "\xD5\xFD\xB3\xA3"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(ToCodePage(c.utf8, out)) << c.utf8;
    EXPECT_EQ(out, c.gbk);
    std::string back;
    ASSERT_TRUE(FromCodePage(out, back));
    EXPECT_EQ(back, c.utf8);
    EXPECT_EQ(CodePageLength(c.utf8), static_cast<long>(c.gbk.size()));
  }
}

TEST(CodePage, UnconvertibleIsAnErrorNotCorruption) {
  std::string out = "untouched";
  EXPECT_FALSE(ToCodePage("smile \xF0\x9F\x98\x80", out));  // an emoji GBK cannot hold
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(CodePageLength("\xF0\x9F\x98\x80"), -1);
  EXPECT_FALSE(FromCodePage("\xC7", out));  // a lead byte without its trail
}

TEST(CodePage, TruncationKeepsWholeCharacters) {
  struct Case { const char* in; std::size_t max; const char* out; } cases[] = {
      {"正常ab", 4, "正常"}, {"正常ab", 5, "正常a"}, {"正常ab", 3, "正"},
      {"正常ab", 1, ""},     {"abc", 10, "abc"},     {"a\xF0\x9F\x98\x80z", 10, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToCodePageBytes(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(CodePage, FromCodePageTruncatedNeverSplitsACharacter) {
  const std::string gbk = "\xD5\xFD\xB3\xA3" "x";  // 正常x
  EXPECT_EQ(FromCodePageTruncated(gbk, 3), "正");
  EXPECT_EQ(FromCodePageTruncated(gbk, 4), "正常");
  EXPECT_EQ(FromCodePageTruncated(gbk, 99), "正常x");
}

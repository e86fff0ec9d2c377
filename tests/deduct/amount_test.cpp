#include <gtest/gtest.h>

#include <utility>

#include "deduct/amount.h"

namespace varnok::deduct {
namespace {

struct AmountCase {
  const char* text;
  bool valid;
  int32_t fen;  // when valid
};

TEST(AmountRules, SyntaxAndFen) {
  const AmountCase cases[] = {
      {"2.5", true, 250},
      {"-3", true, 300},
      {"-3.00", true, 300},
      {"1.234", false, 0},
      {"05.1", false, 0},
      {"-05.1", false, 0},
      {"1-2", false, 0},
      {"a", false, 0},
      {"1a", false, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
      {"--1", false, 0},
      {" 1", false, 0},
      {".", true, 0},  // refused by the debit as zero
      {"0", true, 0},  // likewise
      {"-", true, 0},
      {"0.01", true, 1},
      {"0.5", true, 50},
      {".5", true, 50},
      {"1.", true, 100},
      {"10", true, 1000},
      {"100.05", true, 10005},
      {"-0.99", true, 99},
      {"21474836.47", true, 2147483647},  // the largest amount in 32 bits
      {"21474836.48", true, -1},          // one fen more does not fit
      {"99999999999999999999", true, -1},
  };
  for (const AmountCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidAmountText(c.text), c.valid);
    if (c.valid) {
      EXPECT_EQ(ParseAmountFen(c.text), c.fen);
    }
  }
}

// The rounding of a third decimal, which the syntax check never lets through
// but the parser still honours.
TEST(AmountRules, ThirdDecimalRoundsHalfUp) {
  EXPECT_EQ(ParseAmountFen("1.234"), 123);
  EXPECT_EQ(ParseAmountFen("1.235"), 124);
  EXPECT_EQ(ParseAmountFen("0.009"), 1);
}

// The shown balance as the debit compares it: fen with their sign, and 0
// for what is not an amount.
TEST(AmountRules, DisplayedBalanceInFen) {
  const std::pair<const char*, int64_t> cases[] = {
      {"150.00", 15000}, {"0.05", 5}, {"-1.00", -100}, {"-0.01", -1}, {"", 0},
      {"abc", 0},        {"1.234", 0}, {"21474836.48", 0},
  };
  for (const auto& [text, fen] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DisplayedFen(text), fen);
    // What the dialog shows for a balance reads back as that balance.
    if (fen != 0) {
      EXPECT_EQ(DisplayedFen(YuanText(fen)), fen);
    }
  }
}

}  // namespace
}  // namespace varnok::deduct

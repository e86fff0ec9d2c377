#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varnok::deduct

#include "verify/ado_value.h"

#include <gtest/gtest.h>

#include "verify/com_error.h"

namespace varnok::verify {
namespace {

TEST(AdoValue, DatesCountDaysFrom18991230) {
  EXPECT_DOUBLE_EQ(ToOleDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(ToOleDate(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(ToOleDate(2000, 1, 1), 36526.0);
  EXPECT_DOUBLE_EQ(ToOleDate(2000, 1, 1, 12), 36526.5);
  EXPECT_DOUBLE_EQ(ToOleDate(1899, 12, 29, 18), -1.0 + 0.75);
  const CivilTime c = FromOleDate(ToOleDate(2026, 2, 28, 23, 59, 59, 250));
  EXPECT_EQ(c.year, 2026);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 28);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 59);
  EXPECT_EQ(c.second, 59);
  EXPECT_EQ(c.msec, 250);
}

TEST(AdoValue, TodayIsTheLocalDateAtMidnight) {
  const auto t = platform::FromLocalTime(2026, 6, 15, 23, 59, 58);
  EXPECT_DOUBLE_EQ(OleToday(t), ToOleDate(2026, 6, 15));
  EXPECT_DOUBLE_EQ(ToOleDate(t), ToOleDate(2026, 6, 15, 23, 59, 58));
}

TEST(AdoValue, DateTextForms) {
  EXPECT_EQ(ParseDateText("2026-06-15"), ToOleDate(2026, 6, 15));
  EXPECT_EQ(ParseDateText("2026-06-15 08:30:00"), ToOleDate(2026, 6, 15, 8, 30));
  EXPECT_EQ(ParseDateText("2026-06-15T08:30:00.5"), ToOleDate(2026, 6, 15, 8, 30, 0, 500));
  EXPECT_FALSE(ParseDateText("15/06/2026"));
  EXPECT_FALSE(ParseDateText("2026-13-01"));
  EXPECT_FALSE(ParseDateText(""));
}

TEST(AdoValue, ConversionsAndTheirRefusals) {
  EXPECT_EQ(AdoValue::Int(0x1F2).AsLowByte(), 0xF2);
  EXPECT_EQ(AdoValue::Text("42").AsInt32(), 42);
  EXPECT_EQ(AdoValue::Int(7).AsText(), "7");
  EXPECT_EQ(AdoValue::Text("2026-06-15 00:00:00").AsDate(), ToOleDate(2026, 6, 15));
  EXPECT_EQ(AdoValue::FromDate(ToOleDate(2026, 6, 15, 1, 2, 3)).AsText(), "2026-06-15 01:02:03");

  auto mismatch = [](auto&& f) {
    try {
      f();
    } catch (const ComError& e) {
      return e.hr == kHrTypeMismatch;
    }
    return false;
  };
  const AdoValue null;
  EXPECT_TRUE(mismatch([&] { (void)null.AsText(); }));
  EXPECT_TRUE(mismatch([&] { (void)null.AsInt32(); }));
  EXPECT_TRUE(mismatch([&] { (void)null.AsDate(); }));
  EXPECT_TRUE(mismatch([&] { (void)AdoValue::Text("12x").AsInt32(); }));
  EXPECT_TRUE(mismatch([&] { (void)AdoValue::Int(int64_t{1} << 40).AsInt32(); }));
  EXPECT_TRUE(mismatch([&] { (void)AdoValue::Text("abc").AsBytes(); }));
}

}  // namespace
}  // namespace varnok::verify

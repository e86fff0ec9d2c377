// What the watcher in a Wine prefix says, read back; and the amount of a
// Wine press, never another press's.
#include <gtest/gtest.h>

#include "platform/control_id.h"
#include "platform/sibling_field.h"
#include "platform/pressed_fields.h"
#include "platform/wine/wine_press_watcher.h"
#include "platform/wine/wine_protocol.h"
#include "support/recording_foreign_controls.h"

namespace varnok::platform::wine {
namespace {

TEST(WineLinesTest, APressWithEscapedTextsAndItsFields) {
  const auto p = ParsePressLine(
      "PRESS\tkey\t4194305\t2006e\t1\t101\tButton\t收费\\t\\\\x\t303\t72\t120\t28\t201\t12.50\t202\t\t7\ta\\nb");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->byKey);
  EXPECT_EQ(p->control.xWindow, 4194305u);
  EXPECT_EQ(p->control.hwnd, 0x2006eu);
  EXPECT_EQ(p->control.id, 101u);
  EXPECT_EQ(p->control.text, "收费\t\\x");
  EXPECT_EQ(p->control.width, 120);
  const std::vector<std::pair<uint32_t, std::string>> fields = {{201, "12.50"}, {202, ""}, {7, "a\nb"}};
  EXPECT_EQ(p->fields, fields);
}

TEST(WineLinesTest, LinesThatAreNotWhatTheySayAreRefused) {
  for (const char* line : {"", "PRESS", "PRESS\tdrag\t1\t2\t1\t101\tButton\tx\t0\t0\t1\t1",
                           "PRESS\tclick\t1\tzz\t1\t101\tButton\tx\t0\t0\t1\t1", "PRESS\tclick\t1\t2\t1\t101\tButton",
                           "CONTROL\t1\t2\t1\t-5\tButton\tx\t0\t0\t1\t1"})
    EXPECT_FALSE(ParsePressLine(line)) << line;
  EXPECT_FALSE(ParseControlLine("CONTROL\t1\t2\t1\t-5\tButton\tx\t0\t0\t1\t1"));
  const auto c = ParseControlLine("CONTROL\t1\t2\t0\t0\tVarnokChargingWin32\t收费台\t40\t-3\t420\t220");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->y, -3);
  EXPECT_EQ(c->text, "收费台");
}

TEST(WineLinesTest, TheAmountIsThatOfTheLatestPressOnly) {
  RecordingSiblingFieldReader bus;
  const intptr_t onBus = MakeControlHandle({77, 1234, 0});
  bus.Set(onBus, 5, "9.99");
  PressedFieldReader reader(&bus, IsWineHandle);
  const intptr_t first = MakeControlHandle({101, 4321, kWineWindowIndex});
  const intptr_t second = MakeControlHandle({102, 4321, kWineWindowIndex});
  ASSERT_TRUE(IsWineHandle(first));
  EXPECT_FALSE(IsWineHandle(onBus));

  VarnokKeepPressedFields(first, 0, nullptr, nullptr);
  const uint32_t ids[] = {201, 202};
  const char* texts[] = {"12.50", "收费金额一二三"};
  VarnokKeepPressedFields(first, 2, ids, texts);
  EXPECT_EQ(reader.SiblingText(first, 201, 16), "12.50");
  EXPECT_EQ(reader.SiblingText(first, 202, 4), "收费金额");
  EXPECT_EQ(reader.SiblingText(first, 203, 16), std::nullopt) << "no such field: no amount";
  // A later press of another button: the first one's fields are gone.
  const char* later[] = {"", "3.00"};
  VarnokKeepPressedFields(second, 2, ids, later);
  EXPECT_EQ(reader.SiblingText(first, 201, 16), std::nullopt);
  EXPECT_EQ(reader.SiblingText(second, 202, 16), "3.00");
  EXPECT_EQ(reader.SiblingText(second, 201, 16), "");
  // Other programs' fields still come over the bus.
  EXPECT_EQ(reader.SiblingText(onBus, 5, 16), "9.99");
  EXPECT_TRUE(bus.calls.size() == 1u);
}

}  // namespace
}  // namespace varnok::platform::wine

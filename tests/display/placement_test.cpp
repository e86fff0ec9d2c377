#include "display/placement.h"

#include <gtest/gtest.h>

namespace varnok::display {
namespace {

const QRect kScreen(0, 0, 1280, 800);

struct InsideCase {
  QRect window, expected;
};

TEST(Placement, InsideScreenMovesTheLeastDistance) {
  const InsideCase cases[] = {
      {QRect(100, 100, 254, 138), QRect(100, 100, 254, 138)},    // already inside
      {QRect(-254, -138, 254, 138), QRect(0, 0, 254, 138)},      // off above and left
      {QRect(1200, 700, 254, 138), QRect(1026, 662, 254, 138)},  // over the right and bottom edges
      {QRect(1100, -20, 254, 138), QRect(1026, 0, 254, 138)},
      {QRect(50, 50, 1400, 900), QRect(0, 0, 1400, 900)},        // larger than the screen: top-left on it
  };
  for (const InsideCase& c : cases) EXPECT_EQ(InsideScreen(kScreen, c.window), c.expected) << c.window.x();
}

struct ClearCase {
  QRect window, keep, expected;
};

TEST(Placement, ClearOfGoesToTheNearestSideThatHasRoom) {
  const QRect info(1026, 662, 254, 138);  // the bottom-right corner
  const ClearCase cases[] = {
      {info, QRect(100, 100, 50, 50), info},                               // apart: unchanged
      {info, QRect(1230, 750, 50, 50), QRect(976, 662, 254, 138)},         // in the corner: 50 left (or up)
      {info, QRect(1000, 780, 50, 20), QRect(1026, 642, 254, 138)},        // low and wide: 20 up
      {info, QRect(1040, 620, 50, 180), QRect(1026, 482, 254, 138)},       // tall: up, no room to the right
      {QRect(0, 0, 1280, 800), QRect(600, 400, 50, 50), QRect(0, 0, 1280, 800)},  // no side has room
  };
  for (const ClearCase& c : cases)
    EXPECT_EQ(ClearOf(kScreen, c.window, c.keep), c.expected) << c.keep.x() << "," << c.keep.y();
}

}  // namespace
}  // namespace varnok::display

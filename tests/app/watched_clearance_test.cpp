// Where the floating window goes when it covers a watched button.
#include "app/watched_clearance.h"

#include <gtest/gtest.h>

namespace varnok::app {
namespace {

const QRect kScreen(0, 0, 1280, 800);

TEST(PlaceClearTest, AWindowOverNoButtonStays) {
  EXPECT_FALSE(PlaceClear(QRect(500, 500, 80, 80), {QRect(100, 100, 60, 30)}, kScreen));
  EXPECT_FALSE(PlaceClear(QRect(500, 500, 80, 80), {}, kScreen));
}

TEST(PlaceClearTest, AWindowOverAButtonGoesToTheNearestClearSideOnTheScreen) {
  struct Case {
    QRect window;
    std::vector<QRect> buttons;
    QPoint expected;
  };
  const Case cases[] = {
      // Centred on a button: just below it.
      {QRect(90, 75, 80, 80), {QRect(100, 100, 60, 30)}, QPoint(90, 138)},
      // At the bottom of the screen: above it.
      {QRect(90, 700, 80, 80), {QRect(100, 740, 60, 30)}, QPoint(90, 652)},
      // A column of buttons below the one covered: above it rather.
      {QRect(90, 75, 80, 80), {QRect(100, 100, 60, 30), QRect(100, 140, 60, 30), QRect(100, 180, 60, 30)},
       QPoint(90, 12)},
      // And with no room above either: beside them.
      {QRect(90, 20, 80, 80), {QRect(100, 40, 60, 30), QRect(100, 80, 60, 30), QRect(100, 120, 60, 30)},
       QPoint(168, 20)},
  };
  for (const Case& c : cases) {
    const std::optional<QPoint> p = PlaceClear(c.window, c.buttons, kScreen);
    ASSERT_TRUE(p) << c.window.x() << "," << c.window.y();
    EXPECT_EQ(*p, c.expected);
    const QRect moved(*p, c.window.size());
    EXPECT_TRUE(kScreen.contains(moved));
    for (const QRect& b : c.buttons) EXPECT_FALSE(moved.intersects(b));
  }
}

TEST(PlaceClearTest, NoClearPlaceLeavesTheWindow) {
  EXPECT_FALSE(PlaceClear(QRect(0, 0, 80, 80), {QRect(0, 0, 1280, 800)}, kScreen));
}

}  // namespace
}  // namespace varnok::app

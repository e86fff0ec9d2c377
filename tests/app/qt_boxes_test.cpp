// The program's message boxes offscreen: showing one returns at once with
// the box up, its continuation runs when it is closed, and boxes asked for
// together come up one after the other in the order they were asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_boxes.h"
#include "support/pump.h"

namespace {

using namespace varnok;
using test::PumpUntil;

QMessageBox* BoxUp() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Closes the box that is up with its OK button; its text.
std::string CloseBoxUp() {
  QMessageBox* box = BoxUp();
  if (!box) return {};
  const std::string text = box->text().toStdString();
  box->button(QMessageBox::Ok)->click();
  return text;
}

TEST(QtBoxes, ShowReturnsWithTheBoxUpAndItsContinuationWaitsForTheClose) {
  platform::QtBoxes boxes;
  bool closed = false;
  boxes.Show(nullptr, "Varnok", "余额不足", platform::BoxIcon::Stop, [&] { closed = true; });
  QMessageBox* box = BoxUp();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle().toStdString(), "Varnok");
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  QCoreApplication::processEvents();
  EXPECT_FALSE(closed);
  EXPECT_EQ(CloseBoxUp(), "余额不足");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(PumpUntil([] { return BoxUp() == nullptr; }));
}

TEST(QtBoxes, BoxesAskedForTogetherComeUpInTurn) {
  platform::QtBoxes boxes;
  std::vector<std::string> order;
  for (const char* text : {"一", "二", "三"})
    boxes.Show(nullptr, "Varnok", text, platform::BoxIcon::None, [&order, text] { order.push_back(text); });
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PumpUntil([] { return BoxUp() && BoxUp()->isVisible(); })) << i;
    seen.push_back(CloseBoxUp());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"一", "二", "三"}));
  EXPECT_EQ(order, seen);
}

TEST(QtBoxes, ABoxWhoseOwnerHasGoneIsLeftOutAndTheNextComesUp) {
  platform::QtBoxes boxes;
  auto owner = std::make_unique<QWidget>();
  owner->show();
  bool ownedClosed = false, waitingClosed = false, lastClosed = false;
  boxes.Show(owner.get(), "Varnok", "up", platform::BoxIcon::None, [&] { ownedClosed = true; });
  boxes.Show(owner.get(), "Varnok", "waiting", platform::BoxIcon::None, [&] { waitingClosed = true; });
  boxes.Show(nullptr, "Varnok", "last", platform::BoxIcon::None, [&] { lastClosed = true; });
  owner.reset();  // takes the box that is up with it
  ASSERT_TRUE(PumpUntil([] { return BoxUp() && BoxUp()->text() == QStringLiteral("last"); }));
  EXPECT_EQ(CloseBoxUp(), "last");
  EXPECT_TRUE(lastClosed);
  EXPECT_FALSE(ownedClosed);
  EXPECT_FALSE(waitingClosed);
}

TEST(QtBoxes, WhatWaitsForTheBoxesRunsOnceTheLastIsClosed) {
  platform::QtBoxes boxes;
  int ran = 0;
  boxes.AfterBoxes([&] { ++ran; });  // none up: at once
  EXPECT_EQ(ran, 1);
  std::vector<std::string> order;
  boxes.Show(nullptr, "Varnok", "一", platform::BoxIcon::None, [&] { order.push_back("一"); });
  boxes.Show(nullptr, "Varnok", "二", platform::BoxIcon::None, [&] { order.push_back("二"); });
  boxes.AfterBoxes([&] { order.push_back("after"); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(CloseBoxUp(), "一");
  EXPECT_EQ(order, std::vector<std::string>{"一"});
  ASSERT_TRUE(PumpUntil([] { return BoxUp() && BoxUp()->isVisible(); }));
  EXPECT_EQ(CloseBoxUp(), "二");
  EXPECT_EQ(order, (std::vector<std::string>{"一", "二", "after"}));
}

}  // namespace

#include "display/tip_dlg.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <functional>
#include <string>

#include "display/display_font.h"
#include "pixels.h"
#include "support/pump.h"

namespace varnok::display {
namespace {

using test::AllOf;
using test::CountNear;
using test::PumpFor;
using test::PumpUntil;

const QColor kTipBack(255, 255, 200);
const QColor kTipText(255, 0, 0);

QImage Render(CTipDlg& dlg) { return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TipDlg, CreatedHiddenWithFixedSizeColoursAndNoFocus) {
  CTipDlg dlg;
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(dlg.m_bShown);
  EXPECT_EQ(dlg.size(), QSize(kTipWidth, kTipHeight));
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  EXPECT_EQ(dlg.m_crBack, config::Rgb(255, 255, 200));
  EXPECT_EQ(dlg.m_crText, config::Rgb(255, 0, 0));
  const Qt::WindowFlags f = dlg.windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(dlg.windowType(), Qt::Tool);
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(TipDlg, ShowForShowsTheTextAndHidesAfterItsTime) {
  CTipDlg dlg;
  dlg.m_strText = "Varnok---正在连接数据库...";
  EXPECT_EQ(dlg.LabelText(), "") << "the text reaches the label only when shown";
  QElapsedTimer t;
  t.start();
  dlg.ShowFor(300);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.m_bShown);
  EXPECT_EQ(dlg.LabelText(), "Varnok---正在连接数据库...");
  ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 10000));
  EXPECT_GE(t.elapsed(), 300);
  EXPECT_FALSE(dlg.m_bShown);
  EXPECT_FALSE(dlg.TimerActive());
}

TEST(TipDlg, SecondShowForGetsItsFullTime) {
  constexpr int kDuration = 600;
  CTipDlg dlg;
  QElapsedTimer first;
  first.start();
  dlg.ShowText("卡不具备身份识别功能", kDuration);
  // The second text comes halfway through the first one's time: the pause
  // is the test's input.
  PumpFor(kDuration / 2);
  QElapsedTimer second;
  second.start();
  dlg.ShowText("请到一卡通中心更新条码 !", kDuration);
  EXPECT_EQ(dlg.LabelText(), "请到一卡通中心更新条码 !");
  ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 10000));
  // Hidden no earlier than the second call's full time, well after the first
  // call's time ran out.
  EXPECT_GE(second.elapsed(), kDuration);
  EXPECT_GE(first.elapsed(), kDuration + kDuration / 2);
  EXPECT_FALSE(dlg.m_bShown);
}

TEST(TipDlg, HiddenDirectlyThenTimerAndNextShowFor) {
  CTipDlg dlg;
  dlg.ShowText("Varnok", 200);
  dlg.HideTip();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.m_bShown) << "a direct hide leaves the flag to the timer";
  ASSERT_TRUE(PumpUntil([&] { return !dlg.m_bShown; }, 10000));
  EXPECT_FALSE(dlg.isVisible());
  dlg.ShowText("Varnok---连接数据库失败!", 5000);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.m_bShown);
  EXPECT_TRUE(dlg.TimerActive());
}

TEST(TipDlg, SetTipTextDoesNotShow) {
  CTipDlg dlg;
  dlg.SetTipText("Varnok---连接数据库失败!");
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.m_strText, "Varnok---连接数据库失败!");
  dlg.ShowFor(5000);
  EXPECT_EQ(dlg.LabelText(), "Varnok---连接数据库失败!");
}

TEST(TipDlg, MarkupIsShownAsPlainText) {
  CTipDlg dlg;
  dlg.ShowText("<b>读卡失败</b>", 5000);
  EXPECT_EQ(dlg.findChild<QLabel*>()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dlg.LabelText(), "<b>读卡失败</b>");
}

TEST(TipDlg, PaintsItsFixedColoursWithABorder) {
  CTipDlg dlg;
  dlg.ShowText("Varnok---正在连接数据库...", 5000);
  const QImage img = Render(dlg);
  EXPECT_TRUE(AllOf(img, QRect(0, 0, kTipWidth, 1), Qt::black));
  EXPECT_TRUE(AllOf(img, QRect(0, 0, 1, kTipHeight), Qt::black));
  EXPECT_TRUE(AllOf(img, QRect(1, 1, kTipLabelX - 1, kTipHeight - 2), kTipBack));
  EXPECT_TRUE(AllOf(img, QRect(kTipLabelX + kTipLabelWidth, 1, 10, kTipHeight - 2), kTipBack));
  const QRect label(kTipLabelX, kTipLabelY, kTipLabelWidth, kTipLabelHeight);
  EXPECT_GT(CountNear(img, label, kTipText, 24), 10);
  // Centred: as much text left of the label's middle as right of it, roughly.
  const int leftHalf = CountNear(img, QRect(kTipLabelX, 1, kTipLabelWidth / 2, 15), kTipText, 60);
  const int rightHalf = CountNear(img, QRect(kTipLabelX + kTipLabelWidth / 2, 1, kTipLabelWidth / 2, 15), kTipText, 60);
  EXPECT_GT(leftHalf, 0);
  EXPECT_GT(rightHalf, 0);
}

TEST(TipDlg, LongTextShowsOnlyItsFirstLine) {
  const int perLine = kTipLabelWidth / QFontMetrics(DisplayFont()).horizontalAdvance(QString::fromUtf8("中"));
  std::string firstLine, longText;
  for (int i = 0; i < perLine; ++i) firstLine += "中";
  longText = firstLine;
  for (int i = 0; i < 3 * perLine; ++i) longText += "国";
  CTipDlg a, b;
  a.ShowText(firstLine, 5000);
  b.ShowText(longText, 5000);
  EXPECT_EQ(Render(a), Render(b));
}

TEST(TipDlg, RepaintsReuseTheOneBrush) {
  CTipDlg dlg;
  dlg.ShowText("Varnok", 5000);
  Render(dlg);
  const QBrush* brush = dlg.BackgroundBrush();
  ASSERT_NE(brush, nullptr);
  const qint64 key = brush->color().rgba64();
  for (int i = 0; i < 300; ++i) dlg.repaint();
  for (int i = 0; i < 20; ++i) Render(dlg);
  EXPECT_EQ(dlg.BackgroundBrush(), brush);
  EXPECT_EQ(dlg.BackgroundBrush()->color().rgba64(), key);
  EXPECT_EQ(brush->color(), kTipBack);
}

TEST(TipDlg, PlacedAtTheBottomRight) {
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  CTipDlg dlg;
  dlg.PlaceAtBottomRight();
  EXPECT_EQ(dlg.pos(), QPoint(g.x() + g.width() - kTipWidth, g.y() + g.height() - 50));
  EXPECT_EQ(dlg.size(), QSize(kTipWidth, kTipHeight));
  dlg.ShowText("Varnok", 5000);
  EXPECT_EQ(dlg.pos(), QPoint(g.x() + g.width() - kTipWidth, g.y() + g.height() - 50)) << "showing keeps the place";
}

}  // namespace
}  // namespace varnok::display

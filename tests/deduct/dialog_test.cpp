// The start of a deduction from the hook library's notification, and the
// ways the dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "deduct_fixture.h"
#include "scan/worker_context.h"

namespace varnok::test {
namespace {

using Notice = std::pair<scan::ScanNotifyKind, bool>;

class DialogTest : public DeductTest {
 protected:
  void Post(int code, intptr_t button) {
    ASSERT_TRUE(platform::PostKeyDown(Dialog().AmountHandle(), code, button));
    QCoreApplication::processEvents();
  }
  void FillFields() {
    auto& d = Dialog();
    for (int id : {deduct::kIdName, deduct::kIdNumber, deduct::kIdStatus, deduct::kIdSerial, deduct::kIdSequence,
                   deduct::kIdBalance, deduct::kIdTotal, deduct::kIdCounts, deduct::kIdCardNo})
      d.Edit(id)->setText("old");
    d.Edit(deduct::kIdAmount)->setText("9.99");
    d.UpdateData(true);  // as an earlier exchange left them
  }
};
INSTANTIATE_TEST_SUITE_P(Db, DialogTest, ::testing::Values(Backend::Sqlite), BackendParamName);

TEST_P(DialogTest, APressOpensTheDialogWithTheChargingProgramsAmount) {
  Dialog().MonitoringActive = 1;
  FillFields();
  siblings_.Set(0x77, 3001, "12.5");
  Post(10102, 0x77);
  auto& d = Dialog();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(notices_, (std::vector<Notice>{{scan::NotifyHold, false}, {scan::NotifyHold, true}}));
  ASSERT_EQ(siblings_.calls.size(), 1u);
  EXPECT_EQ(siblings_.calls[0].window, 0x77);
  EXPECT_EQ(siblings_.calls[0].controlId, 3001u);
  EXPECT_EQ(siblings_.calls[0].maxChars, deduct::kAmountFieldMaxChars);
  EXPECT_EQ(d.Edit(deduct::kIdAmount)->text(), "12.5");
  EXPECT_FALSE(d.AmountTip()->isVisible());
  for (int id : {deduct::kIdName, deduct::kIdNumber, deduct::kIdStatus, deduct::kIdSerial, deduct::kIdSequence,
                 deduct::kIdBalance, deduct::kIdTotal})
    EXPECT_EQ(d.Edit(id)->text(), "") << id;
  EXPECT_EQ(d.Edit(deduct::kIdCounts)->text(), "old");
  EXPECT_EQ(d.Edit(deduct::kIdCardNo)->text(), "old");
  EXPECT_EQ(d.m_hPressedButton, 0x77);

  // A second press while it is up starts over with the new amount; a field
  // that cannot be found or read offers no amount at all (never the last
  // charge's) and says that it must be typed.
  notices_.clear();
  siblings_.Set(0x78, 3000, "3");
  Post(10101, 0x78);
  EXPECT_EQ(d.Edit(deduct::kIdAmount)->text(), "3");
  Post(10103, 0x79);
  EXPECT_EQ(d.Edit(deduct::kIdAmount)->text(), "");
  EXPECT_TRUE(d.AmountTip()->isVisible());
  EXPECT_EQ(d.AmountTip()->text().toStdString(), deduct::kTipTypeAmount);
  EXPECT_EQ(notices_.size(), 4u);
  // The next press that finds its field takes the tip away.
  Post(10101, 0x78);
  EXPECT_EQ(d.Edit(deduct::kIdAmount)->text(), "3");
  EXPECT_FALSE(d.AmountTip()->isVisible());
}

TEST_P(DialogTest, NotificationsThatStartNothing) {
  struct Case {
    const char* name;
    bool hookMode;
    int32_t monitoring;
    int code;
    uint32_t editId;  // of entry 1
    std::vector<Notice> notices;
  };
  const Case cases[] = {
      {"hook mode off", false, 1, 10102, 3001, {}},
      {"no entry has the code", true, 1, 10199, 3001, {}},
      {"the hold key code", true, 1, scan::kHoldKeyCode, 3001, {}},
      {"the entry has no amount field", true, 1, 10102, 0, {}},
      {"monitoring off", true, 0, 10102, 3001, {{scan::NotifyRelease, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices_.clear();
    siblings_.calls.clear();
    hookMode_ = c.hookMode;
    targets_[1].EditId = c.editId;
    Dialog().MonitoringActive = c.monitoring;
    Dialog().show();
    Post(c.code, 0x77);
    EXPECT_EQ(notices_, c.notices);
    EXPECT_TRUE(siblings_.calls.empty());
    EXPECT_EQ(Dialog().isVisible(), c.notices.empty());
    Dialog().hide();
  }
}

TEST_P(DialogTest, CloseEscapeAndEnterHideAndReleaseTheWorker) {
  struct Case {
    const char* name;
    std::function<void(deduct::CDeductDlg&)> act;
  };
  const Case cases[] = {
      {"关闭(&C)", [](deduct::CDeductDlg& d) { d.Button(deduct::kIdClose)->click(); }},
      {"Escape",
       [](deduct::CDeductDlg& d) {
         QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(d.Edit(deduct::kIdAmount), &e);
       }},
      {"Enter in the amount",
       [](deduct::CDeductDlg& d) {
         QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(d.Edit(deduct::kIdAmount), &e);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices_.clear();
    Dialog().MonitoringActive = 1;
    Post(10101, 0x77);
    ASSERT_TRUE(Dialog().isVisible());
    Dialog().Edit(deduct::kIdAmount)->setFocus();
    notices_.clear();
    c.act(Dialog());
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(notices_, (std::vector<Notice>{{scan::NotifyRelease, true}}));
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_P(DialogTest, TheTemplatesTexts) {
  auto& d = Dialog();
  EXPECT_EQ(d.windowTitle(), "自动扣款");
  EXPECT_EQ(d.Button(deduct::kIdRead)->text(), "读卡(&R)");
  EXPECT_EQ(d.Button(deduct::kIdDebit)->text(), "扣款(&O)");
  EXPECT_EQ(d.Button(deduct::kIdClose)->text(), "关闭(&C)");
  EXPECT_TRUE(d.Edit(deduct::kIdAmount)->isEnabled());
  for (int id : {deduct::kIdBalance, deduct::kIdName, deduct::kIdNumber}) EXPECT_FALSE(d.Edit(id)->isEnabled());
  d.show();
  for (int id : {deduct::kIdStatus, deduct::kIdSerial, deduct::kIdTotal, deduct::kIdSequence, deduct::kIdCounts,
                 deduct::kIdCardNo}) {
    EXPECT_FALSE(d.Edit(id)->isVisible()) << id;
    EXPECT_FALSE(d.Edit(id)->isEnabled()) << id;
  }
  d.hide();
}

}  // namespace
}  // namespace varnok::test

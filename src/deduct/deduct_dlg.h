#pragma once
// The deduction dialog "自动扣款": a press of a watched charge button of the
// charging program opens it with that program's amount; the operator reads
// the card and debits it, subsidy purse first. Every purse write goes
// through the deduction journal before it is made, and its transaction row
// is stored now or, when the database cannot take it, sent later.
//
// Modeless, created hidden, shown and hidden, never destroyed. Shown, it is
// raised and takes the keyboard focus. The scan worker is held while it is
// up (the notices go to the main window).
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/settings.h"
#include "deduct/charge.h"
#include "deduct/deduction_db.h"
#include "deduct/deduction_row.h"
#include "deduct/journal.h"
#include "display/tip_sink.h"
#include "platform/clock.h"
#include "platform/qt/window_messages.h"
#include "platform/reader/card_reader.h"
#include "platform/sibling_field.h"
#include "scan/notify.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace varnok::deduct {

// Control ids of the dialog.
inline constexpr int kIdAmount = 1071;
inline constexpr int kIdName = 1070;
inline constexpr int kIdNumber = 1075;
inline constexpr int kIdBalance = 1076;
inline constexpr int kIdStatus = 1077;
inline constexpr int kIdSerial = 1078;
inline constexpr int kIdTotal = 1079;
inline constexpr int kIdSequence = 1080;
inline constexpr int kIdCounts = 1081;
inline constexpr int kIdCardNo = 1082;
inline constexpr int kIdRead = 1073;
inline constexpr int kIdDebit = 1066;
inline constexpr int kIdClose = 2;

// The amount field's text is read up to this many characters.
inline constexpr size_t kAmountFieldMaxChars = 255;

enum class DeductBoxIcon { Information, Exclamation, Stop };

// The dialog's texts.
inline constexpr const char* kCaption = "自动扣款";
inline constexpr const char* kRemark = "扣款金额可以更改，如果为0或者为空或者非有效数字，系统认为是取消。";
inline constexpr const char* kBoxPortFailed = "读端口失败，请确认发卡器处于连接状态";
inline constexpr const char* kBoxReadFailed = "读卡失败，请确认卡片放到发卡器";
inline constexpr const char* kBoxDataFailed = "读数据不成功";
inline constexpr const char* kBoxCardLost = "挂失卡";
inline constexpr const char* kBoxBadState = "卡状态不对";
inline constexpr const char* kBoxBadAmount = "扣款额不合法";
inline constexpr const char* kBoxNoBalance = "余额不足";
inline constexpr const char* kBoxOtherCard = "不是同一张卡";
inline constexpr const char* kBoxWriteFailed = "写数据不成功";
// The reader could not confirm a write: the card may have been debited.
inline constexpr const char* kBoxWriteUnknown =
    "写卡结果未知(写卡时卡片离开)，卡片可能已扣款，已保留待对账，请勿重复扣款，请联系管理员";
inline constexpr const char* kBoxStoreFailed = "数据入库失败，请检测网络";
inline constexpr const char* kBoxDebited = "扣款成功";
inline constexpr const char* kLabelStore = "扣款记录入库...";
// The journal's own texts.
inline constexpr const char* kBoxJournalUnusable = "扣款日志无法使用，已停止扣款，请联系管理员：";
inline constexpr const char* kKeptForSending = "扣款记录已保存在本机，将在数据库连通后自动补传";
// The charge's own texts.
inline constexpr const char* kTipTypeAmount = "未取到收费程序的金额，请输入扣款金额";
inline constexpr const char* kBoxChargeTaken = "本次收费已扣款，请勿重复扣款";
inline constexpr const char* kBoxAboveDue = "扣款金额超过本次收费尚欠金额";

class CDeductDlg : public QDialog, public platform::MessageTarget {
  Q_OBJECT

 public:
  struct Services {
    platform::CardReader* reader = nullptr;
    DeductionDb* db = nullptr;
    CDeductJournal* journal = nullptr;
    platform::SiblingFieldReader* siblings = nullptr;
    display::TipSink* tip = nullptr;
    // A notice to the main window: sent (handled before it returns) or posted.
    std::function<void(scan::ScanNotifyKind, bool send)> notifyMain;
    std::function<void(const std::string& utf8, DeductBoxIcon)> showBox;
    // The process-wide reader flag and terminal number.
    std::function<bool()> readerOpen;
    std::function<int32_t()> termNo;
    // USEHOOK and the watched buttons.
    std::function<bool()> hookMode;
    std::function<const config::HookTargetTable&()> hookTargets;
    // The staff code of the logged-in operator, written with every purse
    // write into the journal and the log; empty (or unset) when nobody is.
    std::function<std::string()> operatorName;
    // The time of the purse writes.
    const platform::Clock* clock = &platform::SystemClock();
  };

  CDeductDlg(QWidget* parent, Services services);
  ~CDeductDlg() override;

  // The amount edit's handle: the target of the hook library's notifications.
  platform::WindowHandle AmountHandle() const;

  // 1 while automatic deduction is switched on.
  int32_t MonitoringActive = 0;

  // platform::MessageTarget: the start of a deduction. Always passes on.
  bool PreTranslateMessage(const platform::KeyDownMessage& msg) override;

  // The button handlers and what they run.
  bool ReadCardForDeduction();
  void OnDebit();
  bool DebitCard();
  // Hides the dialog and releases the scan worker ("关闭(&C)", Escape, Enter).
  void OnCancel();
  // Stores the row of one purse write; true when committed.
  bool InsertDeductionRecord(const DeductionTxn& txn);

  // Data exchange: controls into members (true) or members into controls.
  void UpdateData(bool fromControls);

  // Members, as the data exchange sees them (UTF-8).
  std::string m_strAmount, m_strNumber, m_strName, m_strBalance, m_strStatus, m_strSerial, m_strSequence,
      m_strCounts, m_strTotal, m_strCardNo, m_strCustomerId;
  int32_t m_nAccountBalance = 0, m_nSubsidyBalance = 0, m_nAccountCount = 0, m_nSubsidyCount = 0;
  std::array<char, 32> m_szCardAsn{};
  int32_t m_nCardType = 0;
  int32_t m_nCardTotal = 0;
  std::array<unsigned char, 8> m_samTermId{};
  intptr_t m_hPressedButton = 0;

  QLineEdit* Edit(int id) const;
  QPushButton* Button(int id) const;
  // The line under the amount: a missing amount, or what a charge still owes.
  QLabel* AmountTip() const { return amountTip_; }
  // The charge being taken.
  const Charge& CurrentCharge() const { return charge_; }

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Enter presses the focused button, or else closes like "关闭(&C)".
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class WriteResult { Written, Refused, Unknown, JournalFailed };
  // One purse write through the journal; fills txn's TAC and trade number.
  WriteResult WritePurse(int32_t wallet, DeductionTxn& txn, int64_t& entryId);
  // Stores the row of a written purse and settles its journal entry.
  bool RecordWrite(int64_t entryId, const DeductionTxn& txn);
  // A failure box of the debit: its fixed text and, once part of the
  // charge was taken, the charge's line under it, with the amount field
  // holding what is still due.
  bool DebitFailed(const std::string& text, DeductBoxIcon icon);
  void SetAmountTip(const std::string& utf8);
  void EndCharge();
  std::string JournalProblem();
  // What the dialog shows is out of date once the card may have been
  // debited: the next debit needs a new read.
  void ForgetRead();
  bool ReadSteps(bool beep);  // steps 2 to 9 of the read, and its beep when asked
  CardForRow CardFromLastRead() const;
  void Box(const std::string& text, DeductBoxIcon icon);
  bool JournalReady();

  Services s_;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QPushButton*> buttons_;
  QLabel* amountTip_ = nullptr;
  Charge charge_;
  uint32_t lastSerial_ = 0;
  std::unique_ptr<platform::WindowRegistration> registration_;
};

}  // namespace varnok::deduct

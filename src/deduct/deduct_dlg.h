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
//
// One class, one file per part of its work:
//   deduct_dlg.cpp          its widgets, the data exchange, showing and closing
//   deduct_press.cpp        a press of a watched button: the start of a deduction
//   deduct_read.cpp         reading the card, and what the read leaves for the rows
//   deduct_debit.cpp        the debit: its checks, the purses it takes, the charge
//   deduct_purse_write.cpp  one purse write through the journal, and its row
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "deduct/charge.h"
#include "deduct/deduct_ids.h"
#include "deduct/deduct_texts.h"
#include "deduct/deduction_db.h"
#include "deduct/deduction_row.h"
#include "deduct/journal.h"
#include "display/tip_sink.h"
#include "platform/clock.h"
#include "platform/qt/window_messages.h"
#include "platform/reader/card_reader.h"
#include "platform/sibling_field.h"
#include "scan/notify.h"

class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

namespace varnok::deduct {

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
  // The widgets (deduct_dlg.cpp), top to bottom.
  QGroupBox* CreateAmountGroup();
  QLayout* CreateButtons();
  QGroupBox* CreateRemarkGroup();
  QLineEdit* AddEdit(int id, QWidget* parent);
  void SetField(int id, const std::string& utf8);
  void SetAmountTip(const std::string& utf8);
  void Box(const std::string& text, DeductBoxIcon icon);
  void Notify(scan::ScanNotifyKind kind, bool send);

  // A press (deduct_press.cpp).
  const config::HookTarget* WatchedEntry(int64_t notifyCode) const;
  void StartDeduction(const config::HookTarget& entry, intptr_t pressedButton);
  void ClearCustomer();
  void TakeAmount(const config::HookTarget& entry);
  void ShowForDeduction();

  // The read (deduct_read.cpp).
  static std::string SerialText(uint32_t serial);
  bool ReadSteps(bool beep);  // steps 2 to 9 of the read, and its beep when asked
  void ForgetCard();
  // The reader's calls of a read; the box text of the first that failed.
  const char* ReadFromReader(CardInfo& info);
  void ShowRead(const CardInfo& info, const CardTextArea& area);
  bool ReadFailed(const char* text);
  // What the dialog shows is out of date once the card may have been
  // debited: the next debit needs a new read.
  void ForgetRead();
  CardForRow CardFromLastRead() const;

  // The debit (deduct_debit.cpp).
  // The amount in fen and how the purses share it; false after its box.
  bool AmountToDebit(int32_t& n, PurseSplit& split);
  bool SameCardOnReader();
  std::vector<DeductionTxn> PlanWrites(const PurseSplit& split, const std::string& opTime) const;
  bool MakeWrites(std::vector<DeductionTxn>& writes);
  // One purse write and its row; the box text of what stopped the debit.
  std::optional<std::string> MakeWrite(DeductionTxn& txn);
  bool Interrupted(const std::string& text, bool wrote);
  void Debited(int64_t balanceFen);
  // A failure box of the debit: its fixed text and, once part of the
  // charge was taken, the charge's line under it, with the amount field
  // holding what is still due.
  bool DebitFailed(const std::string& text, DeductBoxIcon icon);
  void EndCharge();

  // One purse write (deduct_purse_write.cpp).
  enum class WriteResult { Written, Refused, Unknown, JournalFailed };
  // One purse write through the journal; fills txn's TAC and trade number.
  WriteResult WritePurse(int32_t wallet, DeductionTxn& txn, int64_t& entryId);
  int WriteToCard(int32_t wallet, const DeductionTxn& txn, uint32_t& tac, uint32_t& trade);
  void NoteUnconfirmed(int64_t entryId, int32_t wallet, const DeductionTxn& txn, uint32_t tac, uint32_t trade);
  void NoteWritten(int64_t entryId, int32_t wallet, const DeductionTxn& txn, const std::string& op);
  // Stores the row of a written purse and settles its journal entry.
  bool RecordWrite(int64_t entryId, const DeductionTxn& txn);
  std::string JournalProblem();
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

// The start of a deduction: the hook library's notification that a watched
// charge button was pressed. The scan worker is held, the last customer
// goes, the amount comes from the charging program's field beside the
// button, and the dialog shows with the focus on the amount.
#include <QLineEdit>
#include <optional>
#include <string>

#include "deduct/deduct_dlg.h"

namespace varnok::deduct {

bool CDeductDlg::PreTranslateMessage(const platform::KeyDownMessage& msg) {
  if (!s_.hookMode || !s_.hookMode()) return false;
  const config::HookTarget* entry = WatchedEntry(msg.key);
  if (!entry || entry->EditId == 0) return false;
  if (!MonitoringActive)
    OnCancel();
  else
    StartDeduction(*entry, msg.param);
  return false;
}

// The entry whose notification code the key is (the first in table order).
const config::HookTarget* CDeductDlg::WatchedEntry(int64_t notifyCode) const {
  for (const config::HookTarget& t : s_.hookTargets())
    if (static_cast<int64_t>(t.NotifyCode) == notifyCode) return &t;
  return nullptr;
}

void CDeductDlg::StartDeduction(const config::HookTarget& entry, intptr_t pressedButton) {
  Notify(scan::NotifyHold, false);
  // A press is a new charge: whatever the last one left is not this one's.
  EndCharge();
  m_hPressedButton = pressedButton;
  ClearCustomer();
  UpdateData(false);
  TakeAmount(entry);
  Notify(scan::NotifyHold, true);
  UpdateData(true);
  UpdateData(false);
  ShowForDeduction();
}

// The card's fields of the last read; its counts and card number stay.
void CDeductDlg::ClearCustomer() {
  m_strName.clear();
  m_strNumber.clear();
  m_strStatus.clear();
  m_strSerial.clear();
  m_strSequence.clear();
  m_strBalance.clear();
  m_strTotal.clear();
}

// The text of the charging program's amount field, a sibling of the pressed
// button. No amount from the charging program: the field is emptied rather
// than offering what an earlier charge left in it.
void CDeductDlg::TakeAmount(const config::HookTarget& entry) {
  std::optional<std::string> amount;
  if (s_.siblings) amount = s_.siblings->SiblingText(m_hPressedButton, entry.EditId, kAmountFieldMaxChars);
  SetField(kIdAmount, amount.value_or(std::string()));
  if (!amount) SetAmountTip(kTipTypeAmount);
}

void CDeductDlg::ShowForDeduction() {
  show();
  raise();
  activateWindow();
  edits_[kIdAmount]->setFocus();
  edits_[kIdAmount]->selectAll();
}

}  // namespace varnok::deduct

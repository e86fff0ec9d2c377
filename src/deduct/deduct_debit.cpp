// The debit of "扣款(&O)": the checks before anything is written, the purse
// writes of one debit (subsidy purse first, each write's row stored before
// the next write), and the charge they are taken for: a debit that stops
// half way says what was taken and offers only what is still due.
#include <string>
#include <vector>

#include "deduct/amount.h"
#include "deduct/deduct_dlg.h"
#include "log/run_log.h"
#include "platform/clock.h"
#include "scan/customer_record.h"

namespace varnok::deduct {

void CDeductDlg::OnDebit() {
  UpdateData(true);
  if (m_strStatus != scan::kStatusNormal) {
    DebitFailed(kBoxBadState, DeductBoxIcon::Exclamation);
    return;
  }
  if (!IsValidAmountText(m_strAmount)) {
    DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
    return;
  }
  if (DebitCard()) OnCancel();
}

bool CDeductDlg::DebitCard() {
  int32_t n = 0;
  PurseSplit split;
  if (!AmountToDebit(n, split)) return false;
  // The card's balance once the whole amount is taken, from the read.
  const int64_t balanceAfter = static_cast<int64_t>(m_nSubsidyBalance) + m_nAccountBalance - n;
  if (!JournalReady() || !SameCardOnReader()) return false;
  if (!charge_.Started()) charge_.Due = n;
  std::vector<DeductionTxn> writes = PlanWrites(split, platform::NowText(*s_.clock));
  if (!MakeWrites(writes)) return false;
  Debited(balanceAfter);
  return true;
}

bool CDeductDlg::AmountToDebit(int32_t& n, PurseSplit& split) {
  if (!IsValidAmountText(m_strAmount)) return DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
  n = ParseAmountFen(m_strAmount);
  if (n <= 0) return DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
  // Once part of the charge is on a card, a debit takes at most the rest.
  if (charge_.Started() && charge_.Remaining() <= 0) return DebitFailed(kBoxChargeTaken, DeductBoxIcon::Stop);
  if (charge_.Started() && n > charge_.Remaining()) return DebitFailed(kBoxAboveDue, DeductBoxIcon::Stop);
  if (n > DisplayedFen(m_strBalance) || !SplitDebit(n, m_nSubsidyBalance, m_nAccountBalance, split))
    return DebitFailed(kBoxNoBalance, DeductBoxIcon::Stop);
  return true;
}

// The card on the reader is the one that was read.
bool CDeductDlg::SameCardOnReader() {
  uint32_t serial = 0;
  if (s_.reader->FindCard(&serial) < 1) return DebitFailed(kBoxReadFailed, DeductBoxIcon::Stop);
  if (SerialText(serial) != m_strSerial) return DebitFailed(kBoxOtherCard, DeductBoxIcon::Stop);
  lastSerial_ = serial;
  return true;
}

// Subsidy purse first: what it cannot cover comes from the account purse.
// Every write of one debit has the same operation time.
std::vector<DeductionTxn> CDeductDlg::PlanWrites(const PurseSplit& split, const std::string& opTime) const {
  auto txnFor = [&](int32_t wallet, int32_t amount, int32_t balanceAfter, int32_t countAfter) {
    DeductionTxn t;
    t.WalletType = wallet;
    t.OpTime = opTime;
    t.Amount = amount;
    t.BalanceAfter = balanceAfter;
    t.CountAfter = countAfter;
    t.MngFare = 0;
    return t;
  };
  std::vector<DeductionTxn> writes;
  if (split.Subsidy > 0)
    writes.push_back(
        txnFor(kWalletSubsidy, split.Subsidy, m_nSubsidyBalance - split.Subsidy, m_nSubsidyCount + 1));
  if (split.Account > 0)
    writes.push_back(
        txnFor(kWalletAccount, split.Account, m_nAccountBalance - split.Account, m_nAccountCount + 1));
  return writes;
}

// Each write's row is stored before the next write is made; the first that
// fails ends the debit.
bool CDeductDlg::MakeWrites(std::vector<DeductionTxn>& writes) {
  const size_t before = charge_.Writes.size();
  for (DeductionTxn& txn : writes)
    if (const std::optional<std::string> failure = MakeWrite(txn))
      return Interrupted(*failure, charge_.Writes.size() > before);
  return true;
}

std::optional<std::string> CDeductDlg::MakeWrite(DeductionTxn& txn) {
  int64_t entry = 0;
  switch (WritePurse(txn.WalletType, txn, entry)) {
    case WriteResult::Written: break;
    case WriteResult::Refused: return kBoxWriteFailed;
    case WriteResult::JournalFailed: return JournalProblem();
    case WriteResult::Unknown:
      // The card may hold this write: it counts as taken, never as due.
      charge_.Add(txn.WalletType, txn.Amount, WriteRecord::Unknown);
      return kBoxWriteUnknown;
  }
  if (!RecordWrite(entry, txn)) {
    charge_.Add(txn.WalletType, txn.Amount, s_.journal->Usable() ? WriteRecord::Kept : WriteRecord::NotKept);
    return kBoxStoreFailed;
  }
  charge_.Add(txn.WalletType, txn.Amount, WriteRecord::Stored);
  return std::nullopt;
}

// Once this debit has written a purse, what the dialog read is out of date.
bool CDeductDlg::Interrupted(const std::string& text, bool wrote) {
  if (wrote) {
    ForgetRead();
    log::WriteLog("扣款中断，卡序列号 " + m_strSerial + "：" + ChargeLine(charge_), log::kLevelDeduction);
  }
  return DebitFailed(text, DeductBoxIcon::Stop);
}

// The whole amount is on the card and recorded: the dialog reads the card
// again to show its new balances.
void CDeductDlg::Debited(int64_t balanceFen) {
  s_.reader->Beep(300);
  const std::string line = DebitedLine(charge_, balanceFen);
  ReadSteps(false);
  Box(std::string(kBoxDebited) + "\n" + line, DeductBoxIcon::Information);
  EndCharge();
}

bool CDeductDlg::DebitFailed(const std::string& text, DeductBoxIcon icon) {
  if (!charge_.Started()) {
    Box(text, icon);
    return false;
  }
  // The amount field offers what is still due (nothing once all was taken).
  const int64_t rest = charge_.Remaining();
  m_strAmount = rest > 0 ? YuanText(rest) : std::string();
  SetField(kIdAmount, m_strAmount);
  const std::string line = ChargeLine(charge_);
  SetAmountTip(line);
  Box(text + "\n" + line, icon);
  return false;
}

void CDeductDlg::EndCharge() {
  charge_ = {};
  SetAmountTip({});
}

}  // namespace varnok::deduct

// One purse write of a debit: its journal entry before the reader is asked,
// the entry's state as the reader answers, and the write's transaction row
// in the card system's database, which settles the entry.
#include <optional>
#include <string>

#include "deduct/deduct_dlg.h"
#include "deduct/row_store.h"
#include "display/tip_sink.h"
#include "log/run_log.h"

namespace varnok::deduct {

CDeductDlg::WriteResult CDeductDlg::WritePurse(int32_t wallet, DeductionTxn& txn, int64_t& entryId) {
  CDeductJournal& journal = *s_.journal;
  const std::string op = s_.operatorName ? s_.operatorName() : std::string();
  const std::optional<int64_t> id = journal.Begin(MakeDeductionRow(CardFromLastRead(), txn), lastSerial_, op);
  if (!id) return WriteResult::JournalFailed;
  entryId = *id;
  uint32_t tac = 0, trade = 0;
  const int rc = WriteToCard(wallet, txn, tac, trade);
  if (rc == platform::kWriteOutcomeUnknown) {
    NoteUnconfirmed(entryId, wallet, txn, tac, trade);
    return WriteResult::Unknown;
  }
  if (rc != 0) {
    journal.MarkRefused(entryId);
    return WriteResult::Refused;
  }
  txn.Tac = tac;
  txn.SamTradeNo = trade;
  NoteWritten(entryId, wallet, txn, op);
  return WriteResult::Written;
}

// The reader's write of one purse; its result code.
int CDeductDlg::WriteToCard(int32_t wallet, const DeductionTxn& txn, uint32_t& tac, uint32_t& trade) {
  const char* asn = m_szCardAsn.data();
  return wallet == kWalletSubsidy
             ? s_.reader->WriteSubsidyInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0)
             : s_.reader->WriteAccountInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0);
}

// Never Refused (the card may be debited) and never sent (it may not).
void CDeductDlg::NoteUnconfirmed(int64_t entryId, int32_t wallet, const DeductionTxn& txn, uint32_t tac,
                                 uint32_t trade) {
  s_.journal->MarkUnconfirmed(entryId, tac, trade);
  log::WriteLog("写卡结果未知的扣款，保留待对账，不补传 (钱包 " + std::to_string(wallet) + ", 金额 " +
                    std::to_string(txn.Amount) + ", 卡序列号 " + m_strSerial + ", SAM交易号 " +
                    std::to_string(trade) + ")",
                log::kLevelComError);
}

void CDeductDlg::NoteWritten(int64_t entryId, int32_t wallet, const DeductionTxn& txn, const std::string& op) {
  log::WriteLog("扣款写卡成功 (钱包 " + std::to_string(wallet) + ", 金额 " + std::to_string(txn.Amount) + ", 卡号 " +
                    m_strCardNo + ", SAM交易号 " + std::to_string(txn.SamTradeNo) + ", 操作员 " +
                    (op.empty() ? "未登录" : op) + ")",
                log::kLevelDeduction);
  if (!s_.journal->MarkWritten(entryId, txn.Tac, txn.SamTradeNo)) {
    // The card is debited and the journal cannot say so: the row goes to
    // the database now if it can, and deductions stop.
    log::WriteLog("扣款日志写入失败(已扣款，交易号 " + std::to_string(txn.SamTradeNo) + ")：" + s_.journal->Error(),
                  log::kLevelComError);
  }
}

bool CDeductDlg::RecordWrite(int64_t entryId, const DeductionTxn& txn) {
  if (InsertDeductionRecord(txn)) {
    if (s_.journal->Usable()) s_.journal->MarkDone(entryId);
    return true;
  }
  if (s_.journal->Usable()) {
    log::WriteLog(std::string(kKeptForSending) + " (SAM交易号 " + std::to_string(txn.SamTradeNo) + ", 金额 " +
                      std::to_string(txn.Amount) + ")",
                  log::kLevelDeduction);
    if (s_.tip) s_.tip->ShowText(kKeptForSending, display::kTipShowMs);
  }
  return false;
}

bool CDeductDlg::InsertDeductionRecord(const DeductionTxn& txn) {
  if (!s_.db) return false;
  const DeductionRow row = MakeDeductionRow(CardFromLastRead(), txn);
  const auto outcome =
      s_.db->Run([row](verify::AdoConnection& c) { StoreDeductionRow(c, row); }, true, kLabelStore);
  return outcome == DeductionDb::Outcome::Done;
}

std::string CDeductDlg::JournalProblem() {
  const std::string why = s_.journal ? s_.journal->Error() : std::string("no journal");
  log::WriteLog(std::string(kBoxJournalUnusable) + why, log::kLevelComError);
  return std::string(kBoxJournalUnusable) + why;
}

bool CDeductDlg::JournalReady() {
  if (s_.journal && s_.journal->Usable()) return true;
  return DebitFailed(JournalProblem(), DeductBoxIcon::Stop);
}

}  // namespace varnok::deduct

#include "deduct/forwarder.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "deduct/row_store.h"
#include "log/run_log.h"

namespace varnok::deduct {
namespace {
// The window is not held longer than this (plus one job's wait) by a round
// of sending; what is left goes on the next round.
constexpr auto kSendBudget = std::chrono::milliseconds(500);
}  // namespace

std::string DescribeEntry(const JournalEntry& e) {
  const DeductionRow& r = e.Row;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "#%lld %s %s card %08X customer %lld cardno %lld wallet %d amount %d balance %d count %d opdt %s "
                "term %d sam %lld trade %d tac %d",
                static_cast<long long>(e.Id), JournalStateName(e.State), e.Created.c_str(), e.CardSerial,
                static_cast<long long>(r.CustomerId), static_cast<long long>(r.CardNo), r.WalletType, r.OpFare,
                r.OddFare, r.OpCount, r.Opdt.c_str(), r.TermID, static_cast<long long>(r.SamCardNo), r.SamTradeNo,
                r.Tac);
  return buf;
}

int SendPendingRows(CDeductJournal& journal, DeductionDb& db) {
  if (!journal.Usable() || !db.Connected()) return 0;
  int settled = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const JournalEntry& e : journal.Entries({JournalState::Pending})) {
    if (std::chrono::steady_clock::now() - start > kSendBudget) break;
    const DeductionRow row = e.Row;
    auto inserted = std::make_shared<bool>(false);
    const auto outcome = db.Run([row, inserted](verify::AdoConnection& c) { *inserted = StoreDeductionRow(c, row); },
                                false, kLabelResend);
    if (outcome != DeductionDb::Outcome::Done) break;
    if (!journal.MarkDone(e.Id)) break;
    log::WriteLog(std::string(*inserted ? "扣款记录补传成功 " : "扣款记录已在数据库中 ") + DescribeEntry(e),
                  log::kLevelDeduction);
    ++settled;
  }
  return settled;
}

int ReportUnconfirmedWrites(CDeductJournal& journal, const std::function<void(const std::string&)>& showBox) {
  if (!journal.Usable()) return 0;
  const auto entries = journal.MarkStartedUnconfirmed();
  for (const JournalEntry& e : entries)
    log::WriteLog("写卡结果未知的扣款，保留待对账，不补传: " + DescribeEntry(e), log::kLevelComError);
  if (!entries.empty() && showBox)
    showBox("有 " + std::to_string(entries.size()) +
            " 笔扣款在写卡时程序中断，写卡结果未知，已保留待对账(详见运行日志)，请联系管理员");
  return static_cast<int>(entries.size());
}

}  // namespace varnok::deduct

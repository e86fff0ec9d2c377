#include "deduct/charge.h"

#include <algorithm>

#include "deduct/amount.h"
#include "deduct/deduct_texts.h"
#include "deduct/deduction_row.h"

namespace varnok::deduct {
namespace {

constexpr const char* kSubsidyPurse = "补助钱包";
constexpr const char* kAccountPurse = "账户钱包";
constexpr const char* kRowKeptShort = "记录已保存在本机，待补传";
constexpr const char* kRowNotKept = "记录未能保存，请联系管理员";
constexpr const char* kWriteUnknownShort = "写卡结果未知，按已扣计";
constexpr const char* kNoRepeat = "请勿重复扣款";

std::string Yuan(int64_t fen) { return YuanText(fen) + " 元"; }

// "补助钱包 3.00 元、账户钱包 2.00 元(记录已保存在本机，待补传)"; without
// `records`, the purses and amounts only.
std::string WritesText(const Charge& c, bool records = true) {
  std::string text;
  for (const PurseWrite& p : c.Writes) {
    if (!text.empty()) text += "、";
    text += std::string(p.WalletType == kWalletSubsidy ? kSubsidyPurse : kAccountPurse) + " " + Yuan(p.Amount);
    if (!records) continue;
    switch (p.Record) {
      case WriteRecord::Stored: break;
      case WriteRecord::Kept: text += std::string("(") + kRowKeptShort + ")"; break;
      case WriteRecord::NotKept: text += std::string("(") + kRowNotKept + ")"; break;
      case WriteRecord::Unknown: text += std::string("(") + kWriteUnknownShort + ")"; break;
    }
  }
  return text;
}

bool Any(const Charge& c, WriteRecord r) {
  return std::any_of(c.Writes.begin(), c.Writes.end(), [r](const PurseWrite& p) { return p.Record == r; });
}

}  // namespace

int64_t Charge::Taken() const {
  int64_t taken = 0;
  for (const PurseWrite& p : Writes) taken += p.Amount;
  return taken;
}

bool SplitDebit(int32_t n, int32_t subsidyBalance, int32_t accountBalance, PurseSplit& out) {
  out = {};
  if (n <= 0) return false;
  const int64_t s = std::max<int32_t>(subsidyBalance, 0);
  const int64_t a = std::max<int32_t>(accountBalance, 0);
  if (s >= n) {
    out.Subsidy = n;
    return true;
  }
  if (s + a < n) return false;
  out.Subsidy = static_cast<int32_t>(s);
  out.Account = static_cast<int32_t>(n - s);
  return true;
}

std::string ChargeLine(const Charge& c) {
  if (!c.Started()) return {};
  const int64_t rest = c.Remaining();
  if (rest > 0)
    return "本次收费 " + Yuan(c.Due) + "，已扣 " + WritesText(c) + "，尚欠 " + Yuan(rest) +
           "；扣款金额已改为尚欠金额，请重新读卡后扣款，只扣尚欠部分";
  if (Any(c, WriteRecord::Unknown))
    return "本次收费 " + Yuan(c.Due) + "已全部扣出：" + WritesText(c) + "，" + kNoRepeat;
  std::string line = "卡片已扣款 " + Yuan(c.Due) + "(" + WritesText(c, false) + ")";
  if (Any(c, WriteRecord::NotKept))
    line += std::string("，扣款") + kRowNotKept;
  else if (Any(c, WriteRecord::Kept))
    line += std::string("，") + kKeptForSending;
  return line + "，" + kNoRepeat;
}

std::string DebitedLine(const Charge& c, int64_t balanceFen) {
  return "本次扣款 " + Yuan(c.Taken()) + "(" + WritesText(c, false) + ")，卡余额 " + Yuan(balanceFen);
}

}  // namespace varnok::deduct

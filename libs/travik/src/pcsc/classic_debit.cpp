// A debit on a MIFARE Classic card: the purse block not holding the current
// state is written, then read back; only the read-back tells what the card
// holds.
#include "card/results.h"
#include "card/trade.h"
#include "pcsc/classic_commands.h"

namespace travik::pcsc {
namespace {

// `amount` out of purse 1 (account) or 2 (subsidy) of `next`; the refusal,
// or empty.
std::string Take(PurseState& next, int32_t purse, int32_t amount) {
  int32_t& balance = purse == 1 ? next.account : next.subsidy;
  uint16_t& count = purse == 1 ? next.accountCount : next.subsidyCount;
  if (amount > balance) return "余额不足";
  if (count == 0xFFFF) return "消费计数已满";
  balance -= amount;
  ++count;
  ++next.generation;
  return {};
}

// What the block read back after the write says: the code and why.
std::pair<int32_t, std::string> Judge(const Bytes& back, const Bytes& written, const Bytes& before,
                                      uint16_t generationBefore) {
  if (back == written) return {kOk, {}};
  if (back == before) return {kIoError, "写卡失败，余额未变"};
  // Something else in the block: only the valid newer state could count.
  const std::optional<PurseState> seen = DecodePurse(back.data());
  if (seen && static_cast<int16_t>(seen->generation - generationBefore) > 0)
    return {kWriteUnknown, "写卡结果未知: 钱包数据异常，请重新读卡核对余额"};
  return {kIoError, "写卡失败，余额未变"};
}

}  // namespace

// Sends the purse block; kOk once it may have reached the card, else the
// code with `why` (nothing written).
int32_t ClassicReader::SendPurseWrite(Op& op, int target, const Bytes& written, std::string& why) {
  Bytes reply;
  const Outcome o = t_.Transmit(WriteBlockApdu(target, written), reply, op.deadline);
  if (o.ok() && reply.size() >= 2) {
    const uint16_t sw = StatusWord(reply);
    // The card said no: it wrote nothing.
    if (sw != kSwOk) {
      why = SwText("写卡失败", sw);
      return kIoError;
    }
  } else if (!o.ok() && !o.sent) {
    Op failed;
    const int32_t rc = LinkFailure(failed, o);
    why = failed.why + "，未扣款";
    return rc == kOk ? kIoError : rc;
  }
  return kOk;
}

// Reads the purse block back. A lost reply also loses the connection: while
// the card is still there, connect again (the same card, checked by its UID)
// and read it back.
int32_t ClassicReader::ReadPurseBack(Op& op, const CardSetup& setup, const Key6& key, int target, Bytes& back) {
  int32_t rc = ReadBlock(op, target, back);
  if (rc != kNoCard && rc != kIoError) return rc;
  t_.Disconnect();
  rc = Present(op);
  if (rc == kOk) rc = Authenticate(op, setup.addr1, key);
  if (rc == kOk) rc = ReadBlock(op, target, back);
  return rc;
}

DebitResult ClassicReader::Debit(const CardSetup& setup, int32_t purse, int32_t amount, const std::string& asn,
                                 const char* timeText, const std::function<bool(uint32_t&)>& nextTradeNo) {
  DebitResult r;
  auto done = [&](int32_t code, std::string why) {
    r.code = code;
    r.why = std::move(why);
    return r;
  };
  if (purse != 1 && purse != 2) return done(kBadArgument, "钱包号错误");
  if (amount <= 0) return done(kRefused, "扣款金额错误");
  Op op;
  CardData card;
  if (const int32_t rc = ReadParts(op, setup, kAllParts, card); rc != kOk) return done(rc, op.why);
  // The application text the caller read from this card must be this card's.
  if (asn != card.texts.asn) return done(kRefused, "不是同一张卡(卡应用号不符)");
  PurseState next = card.purse;
  if (std::string refused = Take(next, purse, amount); !refused.empty()) return done(kRefused, refused);
  const uint32_t serial = *found_;
  // The write goes to the block not holding the current state, so that the
  // current one stays whole whatever happens to the write.
  const int target = DataBlocks(setup.addr1)[static_cast<std::size_t>(1 - card.purseBlock)];
  const Bytes written = EncodePurse(next);
  // A fresh authentication of the purse sector: a failure here is before the
  // write, nothing taken.
  const Key6 key = DeriveKeys(setup.cardKey, setup.cardMode, serial, setup.addr1).a;
  if (const int32_t rc = Authenticate(op, setup.addr1, key); rc != kOk) return done(rc, op.why);
  Bytes before;
  if (const int32_t rc = ReadBlock(op, target, before); rc != kOk) return done(rc, op.why);
  if (op.deadline - Clock::now() < kWriteReserve) return done(kNotOpen, "读卡器响应过慢，未扣款");
  uint32_t tradeNo = 0;
  if (!nextTradeNo(tradeNo)) return done(kIoError, "终端交易序号无法更新，未扣款");
  r.tradeNo = tradeNo;
  const int32_t balance = purse == 1 ? next.account : next.subsidy;
  const int32_t count = purse == 1 ? next.accountCount : next.subsidyCount;
  r.tac = MakeTac(serial, purse, amount, balance, count, tradeNo, timeText, asn);
  r.after = next;
  std::string why;
  if (const int32_t rc = SendPurseWrite(op, target, written, why); rc != kOk) return done(rc, why);
  // Sent: whatever the reply, only the read-back tells what the card holds.
  Bytes back;
  Op check;
  check.deadline = op.deadline;
  if (ReadPurseBack(check, setup, key, target, back) != kOk)
    return done(kWriteUnknown, "写卡结果未知: 卡片在写入后离开，请重新读卡核对余额");
  auto [code, judged] = Judge(back, written, before, card.purse.generation);
  return done(code, std::move(judged));
}

}  // namespace travik::pcsc

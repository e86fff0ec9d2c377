#include "pcsc/classic_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "card/results.h"
#include "card/trade.h"

namespace travik::pcsc {
namespace {

constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwAuthFailed = 0x6300;

const char* const kNoAnswer = "读卡器无响应";
const char* const kCardGone = "卡片已移开";
const char* const kWrongKey = "非本系统卡(卡密钥不符)";

std::string SwText(const char* what, uint16_t sw) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s(状态字 %04X)", what, sw);
  return buf;
}

Bytes GetUidApdu() { return {0xFF, 0xCA, 0x00, 0x00, 0x00}; }

}  // namespace

struct ClassicReader::Op {
  Deadline deadline = Clock::now() + kCallBudget;
  std::string why;
};

int32_t ClassicReader::LinkFailure(Op& op, const Outcome& o) {
  switch (o.link) {
    case Link::Ok:
      return kOk;
    case Link::NoCard:
    case Link::Gone:
      op.why = kCardGone;
      return kNoCard;
    case Link::Timeout:
    case Link::Busy:
      op.why = kNoAnswer;
      return kNotOpen;
    case Link::NoReader:
      op.why = o.why.empty() ? std::string("读卡器已断开") : o.why;
      return kNotOpen;
    case Link::Failed:
      break;
  }
  op.why = o.why.empty() ? std::string("读卡失败") : o.why;
  return kIoError;
}

int32_t ClassicReader::Open(std::string& why) {
  found_.reset();
  const Outcome o = t_.Open(Clock::now() + kCallBudget);
  if (o.ok()) return kOk;
  why = o.why.empty() ? std::string(kNoAnswer) : o.why;
  return kNotOpen;
}

void ClassicReader::Close() {
  found_.reset();
  size_.reset();
  t_.Close();
}

// One command: its data without the status word in `data`. A status word
// other than 90 00 is an error unless the caller takes it (`sw`).
int32_t ClassicReader::Apdu(Op& op, const Bytes& apdu, Bytes& data, uint16_t* sw) {
  Bytes reply;
  const Outcome o = t_.Transmit(apdu, reply, op.deadline);
  if (!o.ok()) return LinkFailure(op, o);
  if (reply.size() < 2) {  // the transport should have said so; never trust it
    op.why = "卡片应答过短";
    return kIoError;
  }
  const uint16_t status = static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply[reply.size() - 1]);
  data.assign(reply.begin(), reply.end() - 2);
  if (sw) {
    *sw = status;
    return kOk;
  }
  if (status != kSwOk) {
    op.why = SwText("读卡失败", status);
    return kIoError;
  }
  return kOk;
}

int32_t ClassicReader::Find(uint32_t& serial) {
  serial = 0;
  found_.reset();
  Op op;
  const bool wasConnected = t_.Connected();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!t_.Connected()) {
      Bytes atr;
      const Outcome o = t_.Connect(atr, op.deadline);
      if (o.link == Link::NoCard || o.link == Link::Gone || o.link == Link::Failed) return 0;
      if (!o.ok()) return -1;
      size_ = CardSizeFromAtr(atr);
    }
    Bytes uid;
    uint16_t sw = 0;
    const int32_t rc = Apdu(op, GetUidApdu(), uid, &sw);
    if (rc == kNotOpen) return -1;
    if (rc == kOk && sw == kSwOk && uid.size() >= 4) {
      serial = static_cast<uint32_t>(uid[0]) << 24 | static_cast<uint32_t>(uid[1]) << 16 |
               static_cast<uint32_t>(uid[2]) << 8 | uid[3];
      found_ = serial;
      return 1;
    }
    // The card held from an earlier find has gone or changed: connect to
    // whatever lies there now, once.
    t_.Disconnect();
    if (!wasConnected) break;
  }
  return 0;
}

int32_t ClassicReader::Present(Op& op) {
  if (!found_) {
    op.why = "未寻到卡片";
    return kNoCard;
  }
  if (!t_.Connected()) {
    // Reconnect (after the reader stopped answering and came back): the UID
    // check below tells whether it is still the same card.
    Bytes atr;
    const Outcome o = t_.Connect(atr, op.deadline);
    if (!o.ok()) return LinkFailure(op, o);
    size_ = CardSizeFromAtr(atr);
  }
  Bytes uid;
  if (const int32_t rc = Apdu(op, GetUidApdu(), uid); rc != kOk) {
    if (rc == kIoError) {
      op.why = kCardGone;
      return kNoCard;
    }
    return rc;
  }
  const uint32_t now = uid.size() >= 4 ? static_cast<uint32_t>(uid[0]) << 24 | static_cast<uint32_t>(uid[1]) << 16 |
                                             static_cast<uint32_t>(uid[2]) << 8 | uid[3]
                                       : 0;
  if (uid.size() < 4 || now != *found_) {
    op.why = "卡片已更换，请重新寻卡";
    return kNoCard;
  }
  return kOk;
}

int32_t ClassicReader::CheckPresent(std::string& why) {
  Op op;
  const int32_t rc = Present(op);
  why = op.why;
  return rc;
}

int32_t ClassicReader::Authenticate(Op& op, int sector, const Key6& key, uint16_t* swOut) {
  Bytes load = {0xFF, 0x82, 0x00, 0x00, 0x06};
  load.insert(load.end(), key.begin(), key.end());
  Bytes data;
  if (const int32_t rc = Apdu(op, load, data); rc != kOk) return rc;
  const int block = sector * 4;
  const Bytes auth = {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, static_cast<uint8_t>(block >> 8),
                      static_cast<uint8_t>(block), 0x60, 0x00};
  uint16_t sw = 0;
  if (const int32_t rc = Apdu(op, auth, data, &sw); rc != kOk) return rc;
  if (swOut) *swOut = sw;
  if (sw == kSwAuthFailed) {
    // A card halts after a failed authentication: the next use selects it
    // again.
    t_.Disconnect(true);
    op.why = kWrongKey;
    return kWrongSetup;
  }
  if (sw != kSwOk) {
    op.why = SwText("认证失败", sw);
    return kIoError;
  }
  return kOk;
}

int32_t ClassicReader::ReadBlock(Op& op, int block, Bytes& out) {
  const Bytes apdu = {0xFF, 0xB0, 0x00, static_cast<uint8_t>(block), 0x10};
  if (const int32_t rc = Apdu(op, apdu, out); rc != kOk) return rc;
  if (out.size() != kBlockSize) {
    op.why = "读卡失败(数据长度错)";
    return kIoError;
  }
  return kOk;
}

int32_t ClassicReader::WriteBlock(Op& op, int block, const Bytes& data) {
  Bytes apdu = {0xFF, 0xD6, 0x00, static_cast<uint8_t>(block), 0x10};
  apdu.insert(apdu.end(), data.begin(), data.end());
  Bytes reply;
  return Apdu(op, apdu, reply);
}

int32_t ClassicReader::ReadParts(Op& op, const CardSetup& setup, int parts, CardData& out) {
  if (const int32_t rc = Present(op); rc != kOk) return rc;
  if (!size_) {
    op.why = "不支持的卡片类型(非MIFARE Classic卡)";
    return kMalformed;
  }
  if (std::string bad = CheckSetup(setup, *size_); !bad.empty()) {
    op.why = bad;
    return kWrongSetup;
  }
  const uint32_t uid = *found_;
  auto keyOf = [&](int sector) { return DeriveKeys(setup.cardKey, setup.cardMode, uid, sector).a; };
  if (parts & kBasicPart) {
    if (const int32_t rc = Authenticate(op, setup.addr0, keyOf(setup.addr0)); rc != kOk) return rc;
    Bytes basic;
    for (int i = 0; i < 2; ++i) {
      Bytes block;
      if (const int32_t rc = ReadBlock(op, DataBlocks(setup.addr0)[static_cast<std::size_t>(i)], block); rc != kOk)
        return rc;
      basic.insert(basic.end(), block.begin(), block.end());
    }
    if (!DecodeBasic(basic, out.basic, op.why)) return kMalformed;
    if (out.basic.sysId != setup.sysId) {
      op.why = "非本系统卡(系统号不符)";
      return kWrongSetup;
    }
  }
  if (parts & kExtendedPart) {
    Bytes ext;
    for (int k = 0; k < 3 && ext.size() < kExtendedBlocks * kBlockSize; ++k) {
      const int sector = setup.addr2 + k;
      if (const int32_t rc = Authenticate(op, sector, keyOf(sector)); rc != kOk) return rc;
      for (int block : DataBlocks(sector)) {
        if (ext.size() >= kExtendedBlocks * kBlockSize) break;
        Bytes data;
        if (const int32_t rc = ReadBlock(op, block, data); rc != kOk) return rc;
        ext.insert(ext.end(), data.begin(), data.end());
      }
    }
    if (!DecodeExtended(ext, out.texts, op.why)) return kMalformed;
  }
  if (parts & kPursePart) {
    if (const int32_t rc = Authenticate(op, setup.addr1, keyOf(setup.addr1)); rc != kOk) return rc;
    std::optional<PurseState> state[2];
    for (int i = 0; i < 2; ++i) {
      Bytes block;
      if (const int32_t rc = ReadBlock(op, DataBlocks(setup.addr1)[static_cast<std::size_t>(i)], block); rc != kOk)
        return rc;
      state[i] = DecodePurse(block.data());
    }
    out.purseBlock = CurrentPurseBlock(state[0], state[1]);
    if (out.purseBlock < 0) {
      op.why = "钱包数据损坏";
      return kMalformed;
    }
    out.purse = *state[out.purseBlock];
  }
  return kOk;
}

int32_t ClassicReader::Read(const CardSetup& setup, int parts, CardData& out, std::string& why) {
  Op op;
  const int32_t rc = ReadParts(op, setup, parts, out);
  why = op.why;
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
  int32_t& balance = purse == 1 ? next.account : next.subsidy;
  uint16_t& count = purse == 1 ? next.accountCount : next.subsidyCount;
  if (amount > balance) return done(kRefused, "余额不足");
  if (count == 0xFFFF) return done(kRefused, "消费计数已满");
  balance -= amount;
  ++count;
  ++next.generation;
  const uint32_t serial = *found_;
  // The write goes to the block not holding the current state, so that the
  // current one stays whole whatever happens to the write.
  const std::vector<int> blocks = DataBlocks(setup.addr1);
  const int target = blocks[static_cast<std::size_t>(1 - card.purseBlock)];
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
  r.tac = MakeTac(serial, purse, amount, balance, count, tradeNo, timeText, asn);
  r.after = next;

  Bytes apdu = {0xFF, 0xD6, 0x00, static_cast<uint8_t>(target), 0x10};
  apdu.insert(apdu.end(), written.begin(), written.end());
  Bytes reply;
  const Outcome o = t_.Transmit(apdu, reply, op.deadline);
  if (o.ok() && reply.size() >= 2) {
    const uint16_t sw = static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply[reply.size() - 1]);
    // The card said no: it wrote nothing.
    if (sw != kSwOk) return done(kIoError, SwText("写卡失败", sw));
  } else if (!o.ok() && !o.sent) {
    Op failed;
    const int32_t rc = LinkFailure(failed, o);
    return done(rc == kOk ? kIoError : rc, failed.why + "，未扣款");
  }
  // Sent: whatever the reply, only the read-back tells what the card holds.
  // A lost reply also loses the connection: while the card is still there,
  // connect again (the same card, checked by its UID) and read it back.
  Bytes back;
  Op check;
  check.deadline = op.deadline;
  int32_t readBack = ReadBlock(check, target, back);
  if (readBack == kNoCard || readBack == kIoError) {
    t_.Disconnect();
    readBack = Present(check);
    if (readBack == kOk) readBack = Authenticate(check, setup.addr1, key);
    if (readBack == kOk) readBack = ReadBlock(check, target, back);
  }
  if (readBack != kOk) return done(kWriteUnknown, "写卡结果未知: 卡片在写入后离开，请重新读卡核对余额");
  if (back == written) return done(kOk, {});
  if (back == before) return done(kIoError, "写卡失败，余额未变");
  // Something else in the block: only the valid newer state could count.
  const std::optional<PurseState> seen = DecodePurse(back.data());
  if (seen && static_cast<int16_t>(seen->generation - card.purse.generation) > 0)
    return done(kWriteUnknown, "写卡结果未知: 钱包数据异常，请重新读卡核对余额");
  return done(kIoError, "写卡失败，余额未变");
}

int32_t ClassicReader::Issue(const CardSetup& setup, const BasicRecord& basic, const ExtendedTexts& texts,
                             const PurseState& purse, std::string& why) {
  Op op;
  auto fail = [&](int32_t rc) {
    why = op.why;
    return rc;
  };
  if (const int32_t rc = Present(op); rc != kOk) return fail(rc);
  if (!size_) {
    op.why = "不支持的卡片类型(非MIFARE Classic卡)";
    return fail(kMalformed);
  }
  if (std::string bad = CheckSetup(setup, *size_); !bad.empty()) {
    op.why = bad;
    return fail(kWrongSetup);
  }
  Bytes ext;
  if (!EncodeExtended(texts, ext)) {
    op.why = "文字超出卡上长度";
    return fail(kBadArgument);
  }
  const uint32_t uid = *found_;
  // What each sector's data blocks get (missing blocks are zeroed).
  std::vector<std::pair<int, Bytes>> plan;  // sector, bytes for its data blocks
  plan.emplace_back(setup.addr0, EncodeBasic(basic));
  Bytes amount = EncodePurse(purse);
  amount.resize(2 * kBlockSize, 0);  // the second purse block: no state yet
  plan.emplace_back(setup.addr1, amount);
  std::size_t used = 0;
  for (int k = 0; k < 3; ++k) {
    const int sector = setup.addr2 + k;
    const std::size_t n = std::min(ext.size() - used, DataBlocks(sector).size() * kBlockSize);
    plan.emplace_back(sector, Bytes(ext.begin() + static_cast<std::ptrdiff_t>(used),
                                    ext.begin() + static_cast<std::ptrdiff_t>(used + n)));
    used += n;
  }
  for (const auto& [sector, bytes] : plan) {
    const SectorKeys keys = DeriveKeys(setup.cardKey, setup.cardMode, uid, sector);
    uint16_t sw = 0;
    int32_t rc = Authenticate(op, sector, keys.a, &sw);
    if (rc == kWrongSetup) {
      // Not issued under this key yet: a new card has the transport key.
      if ((rc = Present(op)) != kOk) return fail(rc);
      rc = Authenticate(op, sector, kTransportKey, &sw);
      if (rc == kWrongSetup) {
        op.why = "卡片已用其他卡密钥发行，无法重新发行(扇区 " + std::to_string(sector) + ")";
        return fail(rc);
      }
    }
    if (rc != kOk) return fail(rc);
    const std::vector<int> blocks = DataBlocks(sector);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Bytes data(kBlockSize, 0);
      if (i * kBlockSize < bytes.size())
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), (i + 1) * kBlockSize)),
                  data.begin());
      if ((rc = WriteBlock(op, blocks[i], data)) != kOk) return fail(rc);
    }
    Bytes trailer(keys.a.begin(), keys.a.end());
    trailer.insert(trailer.end(), kAccessBits.begin(), kAccessBits.end());
    trailer.insert(trailer.end(), keys.b.begin(), keys.b.end());
    if ((rc = WriteBlock(op, TrailerBlock(sector), trailer)) != kOk) return fail(rc);
  }
  // Read it all back as the library will.
  CardData back;
  Op check;
  if (const int32_t rc = ReadParts(check, setup, kAllParts, back); rc != kOk) {
    why = "发卡后读回失败: " + check.why;
    return rc;
  }
  const BasicRecord& b = back.basic;
  const bool same = b.kind == basic.kind && b.status == basic.status && b.sysId == basic.sysId &&
                    b.customer == basic.customer && b.cardNo == basic.cardNo && b.medical == basic.medical &&
                    b.sequence == basic.sequence && b.total == basic.total && back.texts.name == texts.name &&
                    back.texts.outId == texts.outId && back.texts.idCard == texts.idCard &&
                    back.texts.barcode == texts.barcode && back.texts.asn == texts.asn && back.purse == purse;
  if (!same) {
    why = "发卡后读回的数据与写入的不符";
    return kIoError;
  }
  why.clear();
  return kOk;
}

int32_t ClassicReader::Beep(int32_t ms) {
  if (!t_.Connected()) return kNoCard;  // the buzzer command goes through a card
  Op op;
  op.deadline = Clock::now() + std::chrono::milliseconds(300);
  const auto tenths = static_cast<uint8_t>(std::clamp(ms / 100, 1, 255));
  const Bytes apdu = {0xFF, 0x00, 0x40, 0x00, 0x04, tenths, 0x00, 0x01, 0x01};
  Bytes data;
  return Apdu(op, apdu, data);
}

}  // namespace travik::pcsc

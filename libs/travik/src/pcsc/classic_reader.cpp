// ClassicReader: the reader and the card on it, and reading the card's areas.
// The card commands, the debit and issuing a card are in classic_commands.cpp,
// classic_debit.cpp and classic_issue.cpp.
#include "pcsc/classic_reader.h"

#include <algorithm>

#include "card/results.h"
#include "pcsc/classic_commands.h"

namespace travik::pcsc {
namespace {

Bytes GetUidApdu() { return {0xFF, 0xCA, 0x00, 0x00, 0x00}; }

// The UID as a big-endian number (at least 4 bytes).
uint32_t SerialOf(const Bytes& uid) {
  return static_cast<uint32_t>(uid[0]) << 24 | static_cast<uint32_t>(uid[1]) << 16 |
         static_cast<uint32_t>(uid[2]) << 8 | uid[3];
}

}  // namespace

int32_t ClassicReader::Open(std::string& why) {
  found_.reset();
  const Outcome o = t_.Open(Clock::now() + kCallBudget);
  if (o.ok()) return kOk;
  why = o.why.empty() ? std::string(kWhyNoAnswer) : o.why;
  return kNotOpen;
}

void ClassicReader::Close() {
  found_.reset();
  size_.reset();
  t_.Close();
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
      serial = SerialOf(uid);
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
    op.why = kWhyNoCard;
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
      op.why = kWhyCardGone;
      return kNoCard;
    }
    return rc;
  }
  if (uid.size() < 4 || SerialOf(uid) != *found_) {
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

int32_t ClassicReader::ReadBasic(Op& op, const CardSetup& setup, CardData& out) {
  const Key6 key = DeriveKeys(setup.cardKey, setup.cardMode, *found_, setup.addr0).a;
  if (const int32_t rc = Authenticate(op, setup.addr0, key); rc != kOk) return rc;
  Bytes basic;
  for (int i = 0; i < 2; ++i) {
    Bytes block;
    if (const int32_t rc = ReadBlock(op, DataBlocks(setup.addr0)[static_cast<std::size_t>(i)], block); rc != kOk)
      return rc;
    basic.insert(basic.end(), block.begin(), block.end());
  }
  if (!DecodeBasic(basic, out.basic, op.why)) return kMalformed;
  if (out.basic.sysId != setup.sysId) {
    op.why = kWhyOtherSystem;
    return kWrongSetup;
  }
  return kOk;
}

int32_t ClassicReader::ReadExtended(Op& op, const CardSetup& setup, CardData& out) {
  Bytes ext;
  for (int k = 0; k < 3 && ext.size() < kExtendedBlocks * kBlockSize; ++k) {
    const int sector = setup.addr2 + k;
    const Key6 key = DeriveKeys(setup.cardKey, setup.cardMode, *found_, sector).a;
    if (const int32_t rc = Authenticate(op, sector, key); rc != kOk) return rc;
    for (int block : DataBlocks(sector)) {
      if (ext.size() >= kExtendedBlocks * kBlockSize) break;
      Bytes data;
      if (const int32_t rc = ReadBlock(op, block, data); rc != kOk) return rc;
      ext.insert(ext.end(), data.begin(), data.end());
    }
  }
  return DecodeExtended(ext, out.texts, op.why) ? kOk : kMalformed;
}

int32_t ClassicReader::ReadPurse(Op& op, const CardSetup& setup, CardData& out) {
  const Key6 key = DeriveKeys(setup.cardKey, setup.cardMode, *found_, setup.addr1).a;
  if (const int32_t rc = Authenticate(op, setup.addr1, key); rc != kOk) return rc;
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
  return kOk;
}

int32_t ClassicReader::ReadParts(Op& op, const CardSetup& setup, int parts, CardData& out) {
  if (const int32_t rc = Present(op); rc != kOk) return rc;
  if (!size_) {
    op.why = kNotClassic;
    return kMalformed;
  }
  if (std::string bad = CheckSetup(setup, *size_); !bad.empty()) {
    op.why = bad;
    return kWrongSetup;
  }
  if (parts & kBasicPart)
    if (const int32_t rc = ReadBasic(op, setup, out); rc != kOk) return rc;
  if (parts & kExtendedPart)
    if (const int32_t rc = ReadExtended(op, setup, out); rc != kOk) return rc;
  if (parts & kPursePart)
    if (const int32_t rc = ReadPurse(op, setup, out); rc != kOk) return rc;
  return kOk;
}

int32_t ClassicReader::Read(const CardSetup& setup, int parts, CardData& out, std::string& why) {
  Op op;
  const int32_t rc = ReadParts(op, setup, parts, out);
  why = op.why;
  return rc;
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

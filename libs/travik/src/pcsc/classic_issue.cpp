// Issuing a MIFARE Classic card (the card tool): the three areas written
// sector by sector, each sector's trailer with its derived keys, then the
// whole card read back and compared.
#include <algorithm>

#include "card/results.h"
#include "pcsc/classic_commands.h"

namespace travik::pcsc {
namespace {

// What each sector's data blocks get (missing blocks are zeroed): sector,
// bytes for its data blocks.
using SectorPlan = std::vector<std::pair<int, Bytes>>;

SectorPlan Plan(const CardSetup& setup, const BasicRecord& basic, const Bytes& ext, const PurseState& purse) {
  SectorPlan plan;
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
  return plan;
}

// Block `i` of a sector's bytes, zero-filled past their end.
Bytes BlockOf(const Bytes& bytes, std::size_t i) {
  Bytes data(kBlockSize, 0);
  if (i * kBlockSize < bytes.size())
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), (i + 1) * kBlockSize)),
              data.begin());
  return data;
}

bool SameCard(const CardData& back, const BasicRecord& basic, const ExtendedTexts& texts, const PurseState& purse) {
  const BasicRecord& b = back.basic;
  return b.kind == basic.kind && b.status == basic.status && b.sysId == basic.sysId &&
         b.customer == basic.customer && b.cardNo == basic.cardNo && b.medical == basic.medical &&
         b.sequence == basic.sequence && b.total == basic.total && back.texts.name == texts.name &&
         back.texts.outId == texts.outId && back.texts.idCard == texts.idCard &&
         back.texts.barcode == texts.barcode && back.texts.asn == texts.asn && back.purse == purse;
}

}  // namespace

// One sector: opened with its derived key A or, on a new card, the
// transport key; its data blocks, then its trailer with the derived keys.
int32_t ClassicReader::WriteSector(Op& op, const CardSetup& setup, int sector, const Bytes& bytes) {
  const SectorKeys keys = DeriveKeys(setup.cardKey, setup.cardMode, *found_, sector);
  uint16_t sw = 0;
  int32_t rc = Authenticate(op, sector, keys.a, &sw);
  if (rc == kWrongSetup) {
    // Not issued under this key yet: a new card has the transport key.
    if ((rc = Present(op)) != kOk) return rc;
    rc = Authenticate(op, sector, kTransportKey, &sw);
    if (rc == kWrongSetup) {
      op.why = "卡片已用其他卡密钥发行，无法重新发行(扇区 " + std::to_string(sector) + ")";
      return rc;
    }
  }
  if (rc != kOk) return rc;
  const std::vector<int> blocks = DataBlocks(sector);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if ((rc = WriteBlock(op, blocks[i], BlockOf(bytes, i))) != kOk) return rc;
  Bytes trailer(keys.a.begin(), keys.a.end());
  trailer.insert(trailer.end(), kAccessBits.begin(), kAccessBits.end());
  trailer.insert(trailer.end(), keys.b.begin(), keys.b.end());
  return WriteBlock(op, TrailerBlock(sector), trailer);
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
    op.why = kNotClassic;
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
  for (const auto& [sector, bytes] : Plan(setup, basic, ext, purse))
    if (const int32_t rc = WriteSector(op, setup, sector, bytes); rc != kOk) return fail(rc);
  // Read it all back as the library will.
  CardData back;
  Op check;
  if (const int32_t rc = ReadParts(check, setup, kAllParts, back); rc != kOk) {
    why = "发卡后读回失败: " + check.why;
    return rc;
  }
  if (!SameCard(back, basic, texts, purse)) {
    why = "发卡后读回的数据与写入的不符";
    return kIoError;
  }
  why.clear();
  return kOk;
}

}  // namespace travik::pcsc

#include "deduct/deduction_row.h"

namespace varnok::deduct {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void HexToBytes(std::string_view text, unsigned char* out, size_t outSize, size_t maxDigits) {
  for (size_t i = 0; i < outSize; ++i) out[i] = 0;
  for (size_t i = 0; i < text.size() && i < maxDigits && i / 2 < outSize; ++i) {
    const int v = HexDigit(text[i]);
    if (v < 0) return;
    if (i % 2 == 0)
      out[i / 2] = static_cast<unsigned char>(v << 4);
    else
      out[i / 2] = static_cast<unsigned char>(out[i / 2] | v);
  }
}

int64_t CardAsnValue(std::string_view cardAsn) {
  if (cardAsn.size() < 5) return 0;
  unsigned char bytes[8];
  HexToBytes(cardAsn.substr(4), bytes, sizeof bytes, 16);
  uint64_t v = 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  return static_cast<int64_t>(v);
}

int64_t SamCardNoValue(const std::array<unsigned char, 8>& samTermId) {
  uint64_t v = 0;
  for (size_t i = samTermId.size(); i-- > 0;) v = (v << 8) | samTermId[i];
  return static_cast<int64_t>(v);
}

DeductionRow MakeDeductionRow(const CardForRow& card, const DeductionTxn& txn) {
  DeductionRow r;
  r.TermID = card.TermNo;
  r.SamCardNo = SamCardNoValue(card.SamTermId);
  r.IsCpuCard = card.CardType / 4;
  r.CustomerId = card.CustomerId;
  r.CardNo = card.CardNo;
  r.CardSn = card.CardSn;
  r.SumFare = card.CardTotal;
  r.MngFare = txn.MngFare;
  r.OddFare = txn.BalanceAfter;
  r.OpFare = txn.Amount;
  r.OpCount = txn.CountAfter;
  r.Opdt = txn.OpTime;
  r.WalletType = txn.WalletType;
  r.SamTradeNo = static_cast<int32_t>(txn.SamTradeNo);
  r.Tac = static_cast<int32_t>(txn.Tac);
  r.CardASN = CardAsnValue(card.CardAsn);
  r.AccCode = kAccCode;
  return r;
}

}  // namespace varnok::deduct

#include "deduct/deduction_row.h"

#include <vector>

#include "verify/ado.h"
#include "verify/com_error.h"

namespace varnok::deduct {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr const char* kInsert =
    "INSERT INTO Rec_Cust_Acc (TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, CardSn, SumFare, MngFare, "
    "OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode, OpType, RecState, PosCode, "
    "IsOffline) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0, 0)";

constexpr const char* kFind =
    "SELECT COUNT(*) AS n FROM Rec_Cust_Acc WHERE TermID = ? AND SamCardNo = ? AND SamTradeNo = ? AND Tac = ? "
    "AND CardNo = ?";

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

bool StoreDeductionRow(verify::AdoConnection& connection, const DeductionRow& r) {
  using verify::AdoValue;
  bool began = false;
  try {
    connection.BeginTrans();
    began = true;
    bool present = false;
    {
      auto found = connection.Execute(kFind, {AdoValue::Int(r.TermID), AdoValue::Int(r.SamCardNo),
                                              AdoValue::Int(r.SamTradeNo), AdoValue::Int(r.Tac),
                                              AdoValue::Int(r.CardNo)});
      present = found && found->State() == verify::adStateOpen && !found->IsEOF() &&
                found->Collect("n").AsInt32() > 0;
    }
    if (!present) {
      const std::vector<AdoValue> params = {
          AdoValue::Int(r.TermID),     AdoValue::Int(r.SamCardNo), AdoValue::Int(r.IsCpuCard),
          AdoValue::Int(r.CustomerId), AdoValue::Int(r.CardNo),    AdoValue::Int(r.CardSn),
          AdoValue::Int(r.SumFare),    AdoValue::Int(r.MngFare),   AdoValue::Int(r.OddFare),
          AdoValue::Int(r.OpFare),     AdoValue::Int(r.OpCount),   AdoValue::Text(r.Opdt),
          AdoValue::Int(r.WalletType), AdoValue::Int(r.SamTradeNo), AdoValue::Int(r.Tac),
          AdoValue::Int(r.CardASN),    AdoValue::Int(r.AccCode)};
      connection.Execute(kInsert, params).reset();
    }
    connection.CommitTrans();
    return !present;
  } catch (const verify::ComError&) {
    if (began) {
      try {
        connection.RollbackTrans();
      } catch (const verify::ComError&) {
      }
    }
    throw;
  }
}

}  // namespace varnok::deduct

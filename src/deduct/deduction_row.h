#pragma once
// One purse write of a card debit and the transaction row of Rec_Cust_Acc
// that records it: the row's values, from the card's last read and the
// write (deduct/row_store.h stores it).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok::deduct {

inline constexpr int32_t kWalletAccount = 0;
inline constexpr int32_t kWalletSubsidy = 1;
inline constexpr int32_t kAccCode = 217;

// The values of one purse write.
struct DeductionTxn {
  int32_t WalletType = kWalletAccount;
  uint32_t SamTradeNo = 0;
  uint32_t Tac = 0;
  std::string OpTime;  // local, "%Y-%m-%d %H:%M:%S", the same for every write of one debit
  int32_t BalanceAfter = 0;  // fen
  int32_t Amount = 0;        // fen
  int32_t MngFare = 0;       // fen, always 0
  int32_t CountAfter = 0;
};

// What the last card read left for the row.
struct CardForRow {
  int32_t TermNo = 0;
  std::array<unsigned char, 8> SamTermId{};
  int32_t CardType = 0;
  int64_t CustomerId = 0;
  int64_t CardNo = 0;
  int64_t CardSn = 0;
  int32_t CardTotal = 0;
  std::string CardAsn;  // the card application text
};

// The row's columns, in the order of the statement.
struct DeductionRow {
  int32_t TermID = 0;
  int64_t SamCardNo = 0;
  int32_t IsCpuCard = 0;
  int64_t CustomerId = 0;
  int64_t CardNo = 0;
  int64_t CardSn = 0;
  int32_t SumFare = 0;
  int32_t MngFare = 0;
  int32_t OddFare = 0;
  int32_t OpFare = 0;
  int32_t OpCount = 0;
  std::string Opdt;
  int32_t WalletType = 0;
  int32_t SamTradeNo = 0;
  int32_t Tac = 0;
  int64_t CardASN = 0;
  int32_t AccCode = kAccCode;

  bool operator==(const DeductionRow&) const = default;
};

// Up to `maxDigits` hexadecimal digits of `text` into `out` (zeroed first),
// high nibble first; stops at the end, at the limit or at the first other
// character.
void HexToBytes(std::string_view text, unsigned char* out, size_t outSize, size_t maxDigits);
// The card application text from its 5th character on as a big-endian
// 64-bit value (0 for a text of fewer than 5 characters).
int64_t CardAsnValue(std::string_view cardAsn);
// The SAM terminal number as a little-endian 64-bit value.
int64_t SamCardNoValue(const std::array<unsigned char, 8>& samTermId);

DeductionRow MakeDeductionRow(const CardForRow& card, const DeductionTxn& txn);

}  // namespace varnok::deduct

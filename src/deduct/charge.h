#pragma once
// One charge of the deduction dialog: the amount a press of a charge button
// (or the operator) asks for, and the purse writes made for it. A debit that
// stops half way leaves part of the charge on the card; the charge remembers
// it, so a retry takes only what is still due and one charge never takes
// more than its amount, however often it is retried.
//
// A charge starts with the first debit after a press (or after the dialog
// was closed); it ends when the dialog is closed, at the next press, or when
// a debit succeeds. While nothing has been taken, the operator may still
// correct the amount; after a part was taken, a debit may take at most the
// rest.
#include <cstdint>
#include <string>
#include <vector>

namespace varnok::deduct {

// What became of one purse write's transaction row.
enum class WriteRecord {
  Stored,     // the row is in the card system's database
  Kept,       // the row is in the journal and goes to the database later
  NotKept,    // neither the database nor the journal took it
  Unknown,    // the reader could not confirm the write: counted as taken
};

struct PurseWrite {
  int32_t WalletType = 0;  // kWalletSubsidy or kWalletAccount
  int32_t Amount = 0;      // fen
  WriteRecord Record = WriteRecord::Stored;
};

struct Charge {
  int32_t Due = 0;  // fen asked for
  std::vector<PurseWrite> Writes;

  // Fen written to cards for this charge (an unconfirmed write counts).
  int64_t Taken() const;
  int64_t Remaining() const { return Due - Taken(); }
  // True once something was taken: the amount is then fixed.
  bool Started() const { return !Writes.empty(); }
  void Add(int32_t wallet, int32_t amount, WriteRecord record) { Writes.push_back({wallet, amount, record}); }
};

// How much of `n` fen goes to each purse: the subsidy purse first, as much
// as it holds, the rest from the account purse. A purse never goes below
// zero: false when the two cannot cover `n` (a negative purse counts as
// empty).
struct PurseSplit {
  int32_t Subsidy = 0;
  int32_t Account = 0;
};
bool SplitDebit(int32_t n, int32_t subsidyBalance, int32_t accountBalance, PurseSplit& out);

// The line added under a failure box once something was taken: what was
// taken from which purse and what is still due.
std::string ChargeLine(const Charge& charge);
// The line added under "扣款成功": what was taken and the card's balance now.
std::string DebitedLine(const Charge& charge, int64_t balanceFen);

}  // namespace varnok::deduct

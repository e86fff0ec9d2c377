#include "deduct/row_store.h"

#include <vector>

#include "verify/ado.h"
#include "verify/com_error.h"

namespace varnok::deduct {
namespace {

constexpr const char* kInsert =
    "INSERT INTO Rec_Cust_Acc (TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, CardSn, SumFare, MngFare, "
    "OddFare, OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode, OpType, RecState, PosCode, "
    "IsOffline) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0, 0)";

constexpr const char* kFind =
    "SELECT COUNT(*) AS n FROM Rec_Cust_Acc WHERE TermID = ? AND SamCardNo = ? AND SamTradeNo = ? AND Tac = ? "
    "AND CardNo = ?";

// Whether the row of this purse write is there (its recordset is released
// on return).
bool RowPresent(verify::AdoConnection& connection, const DeductionRow& r) {
  using verify::AdoValue;
  auto found = connection.Execute(kFind, {AdoValue::Int(r.TermID), AdoValue::Int(r.SamCardNo),
                                          AdoValue::Int(r.SamTradeNo), AdoValue::Int(r.Tac), AdoValue::Int(r.CardNo)});
  return found && found->State() == verify::adStateOpen && !found->IsEOF() && found->Collect("n").AsInt32() > 0;
}

void InsertRow(verify::AdoConnection& connection, const DeductionRow& r) {
  using verify::AdoValue;
  const std::vector<AdoValue> params = {
      AdoValue::Int(r.TermID),     AdoValue::Int(r.SamCardNo),  AdoValue::Int(r.IsCpuCard),
      AdoValue::Int(r.CustomerId), AdoValue::Int(r.CardNo),     AdoValue::Int(r.CardSn),
      AdoValue::Int(r.SumFare),    AdoValue::Int(r.MngFare),    AdoValue::Int(r.OddFare),
      AdoValue::Int(r.OpFare),     AdoValue::Int(r.OpCount),    AdoValue::Text(r.Opdt),
      AdoValue::Int(r.WalletType), AdoValue::Int(r.SamTradeNo), AdoValue::Int(r.Tac),
      AdoValue::Int(r.CardASN),    AdoValue::Int(r.AccCode)};
  connection.Execute(kInsert, params).reset();
}

// An error of the rollback itself is not the one to report.
void RollBackQuietly(verify::AdoConnection& connection) {
  try {
    connection.RollbackTrans();
  } catch (const verify::ComError&) {
  }
}

}  // namespace

bool StoreDeductionRow(verify::AdoConnection& connection, const DeductionRow& r) {
  bool began = false;
  try {
    connection.BeginTrans();
    began = true;
    const bool present = RowPresent(connection, r);
    if (!present) InsertRow(connection, r);
    connection.CommitTrans();
    return !present;
  } catch (const verify::ComError&) {
    if (began) RollBackQuietly(connection);
    throw;
  }
}

}  // namespace varnok::deduct

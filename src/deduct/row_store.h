#pragma once
// Storing the transaction row of one purse write in Rec_Cust_Acc: once, in
// a transaction of its own, however often it is tried.
#include "deduct/deduction_row.h"

namespace varnok::verify {
class AdoConnection;
}

namespace varnok::deduct {

// Stores the row on `connection` inside one transaction, unless the row of
// this purse write is there already (a commit whose answer was lost): the
// purse write is known by its terminal, SAM terminal number and SAM trade
// number, and its TAC and card number must match too. Raises verify::ComError
// after rolling back. True when it inserted, false when the row was there.
bool StoreDeductionRow(verify::AdoConnection& connection, const DeductionRow& row);

}  // namespace varnok::deduct

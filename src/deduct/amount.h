#pragma once
// The amount the operator types into the deduction dialog: yuan with at most
// two decimals, an optional leading minus (taken as its absolute value).
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok::deduct {

// The syntax check of the "扣款(&O)" button. A lone "." or "0" passes here
// and is refused by the debit as zero.
bool IsValidAmountText(std::string_view s);

// The amount in fen of a text that passed IsValidAmountText; never negative.
// -1 when the amount does not fit in 32 bits (the debit refuses it).
int32_t ParseAmountFen(std::string_view s);

// The balance the dialog shows (yuan with two decimals, perhaps negative)
// in fen, with its sign; 0 for a text that is not an amount (an empty one)
// or is past 32 bits.
int64_t DisplayedFen(std::string_view text);

// Fen as yuan with two decimals, as the dialog shows money ("-1.00", "0.05").
std::string YuanText(int64_t fen);

}  // namespace varnok::deduct

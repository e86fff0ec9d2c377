#pragma once
// Sending the journal's pending rows, and what a start finds in the journal.
#include <functional>
#include <string>

#include "deduct/deduction_db.h"
#include "deduct/journal.h"

namespace varnok::deduct {

inline constexpr const char* kLabelResend = "扣款记录补传...";

// Sends the pending rows oldest first while the database is connected,
// marking each stored one done; stops at the first that fails (it stays
// pending). Never connects by itself. The number of rows settled.
int SendPendingRows(CDeductJournal& journal, DeductionDb& db);

// At start: every entry whose purse write never came back is reported in
// the run log and, when there is any, in one box; they are kept unsent.
// The number of such entries.
int ReportUnconfirmedWrites(CDeductJournal& journal, const std::function<void(const std::string&)>& showBox);

// One line describing an entry, for the run log and the listing command.
std::string DescribeEntry(const JournalEntry& e);

}  // namespace varnok::deduct

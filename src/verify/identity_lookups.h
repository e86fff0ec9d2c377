#pragma once
// The two customer lookups against the identity database, the classic
// schema (T_Customers) and the current one (base_customers), as the database
// thread runs them: the customer's row refines the card's fields, its status
// and the identifier to type; the photo comes into the photo files
// (display/photo_files.h) when it is missing, or, in the classic schema, older
// than the row. The window thread prepares the work and takes its outcome.
#include <cstdint>
#include <optional>
#include <string>

#include "config/scan_settings.h"
#include "scan/customer_record.h"

namespace varnok::verify {

struct DbSide;

// The customer record's fields a lookup reads and writes, copied so that the
// database thread never touches the shared record.
struct LookupFields {
  std::string Name, OutId, CustomerId, CardNo, OutputId, StatusText, Department, IdCardNo, Barcode;
  int32_t MedicalType = -1;

  static LookupFields From(const scan::CustomerRecord& r);
  void To(scan::CustomerRecord& r) const;
};

// One lookup as the database thread runs it.
struct LookupWork {
  LookupFields r;
  bool allowed = false;
  int IDType = 0;
  bool DisplayPhoto = false;
  double today = 0;
  long long customerId = 0, cardNo = 0;
  bool result = false;
  bool beep = false;  // the error path's message beep, sounded by the window thread
  bool lost = false;  // the connection was closed after an error
};

// The lookup of the card in `record` on day `today` (a day count); nothing
// when there is nothing to look up: no customer number (or "0"), or card
// numbers that are not 32-bit integers.
std::optional<LookupWork> PrepareLookup(const scan::CustomerRecord& record, const config::ScanSettings& settings,
                                        double today);

// Run on the database thread with the connection open. The classic lookup's
// result is false also when there is no such customer; the current one's is
// true then.
void RunClassicLookup(DbSide& side, LookupWork& w);
void RunCurrentLookup(DbSide& side, LookupWork& w);

}  // namespace varnok::verify

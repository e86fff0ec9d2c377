#pragma once
// The administrator's side of the deduction journal: settling an
// unconfirmed entry once its purse write has been checked against the card
// system (its reconciliation, the card's purse count), and what the journal
// records beside the entries.
//
// A settlement is kept in a table of its own beside the entries (created on
// the first settlement): the entry itself stays as it is, unconfirmed, on
// record; the settlement says when it was settled, by whom and the note.
// Varnok never sends an unconfirmed entry, settled or not, and ignores the
// table.
#include <QString>
#include <cstdint>
#include <map>
#include <string>

namespace varnok::deduct {

struct Settlement {
  std::string Settled;  // local time
  std::string By;       // the account that settled it
  std::string Note;
};

class CJournalRecords {
 public:
  CJournalRecords();
  ~CJournalRecords();
  CJournalRecords(const CJournalRecords&) = delete;
  CJournalRecords& operator=(const CJournalRecords&) = delete;

  // The journal at `path`, which must exist (it is never created here).
  // Read-write unless `readOnly`; false with the reason in Error().
  bool Open(const std::string& path, bool readOnly);
  const std::string& Error() const { return error_; }

  std::map<int64_t, Settlement> Settlements();
  // The operator recorded with each entry, when the journal records one
  // (a column of the entries whose name holds "operator"); empty otherwise.
  std::map<int64_t, std::string> Operators();

  // Settles the unconfirmed entry `id`; false with the reason in Error()
  // (no such entry, not unconfirmed, settled already, or not written).
  bool Settle(int64_t id, const std::string& note, const std::string& by);

 private:
  QString name_;
  std::string error_;
};

}  // namespace varnok::deduct

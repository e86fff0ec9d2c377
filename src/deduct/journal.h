#pragma once
// The deduction journal: every purse write is written down on local disk
// before it is made, so no debit can be on a card without its transaction
// row reaching the card system's database in the end.
//
// An SQLite file in the system folder (DeductJournal.db beside ZaviVU.Ini),
// readable by its owner only, every change committed synchronously. An
// entry's life:
//   Started      written before the purse write; its result is not known
//   Pending      the write succeeded (TAC and SAM trade number recorded);
//                the row is not yet stored in the card system's database
//   Done         the row is stored
//   Refused      the write failed: nothing was taken from the card
//   Unconfirmed  the card may or may not have been debited: the reader
//                could not confirm the write (the card went away during
//                it), or the entry was found Started at a start of the
//                program (the program ended during the write); never sent,
//                kept for the card system's reconciliation
// A journal that cannot be read as ours is never overwritten: it stays
// unusable and deductions stop.
//
// Each entry also names the operator logged in at the write (NULL when
// nobody was). That column came later: opening a journal made before adds
// it, and an older program still uses a journal that has it.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deduct/deduction_row.h"

namespace varnok::deduct {

enum class JournalState : int { Started = 0, Pending = 1, Done = 2, Refused = 3, Unconfirmed = 4 };
const char* JournalStateName(JournalState s);

struct JournalEntry {
  int64_t Id = 0;
  JournalState State = JournalState::Started;
  std::string Created;  // local time of the entry
  uint32_t CardSerial = 0;
  DeductionRow Row;     // SamTradeNo and Tac are 0 until the write succeeded
  std::string Operator;  // staff code; empty when nobody was logged in
};

inline constexpr const char* kJournalFileName = "DeductJournal.db";

class CDeductJournal {
 public:
  CDeductJournal();
  ~CDeductJournal();
  CDeductJournal(const CDeductJournal&) = delete;
  CDeductJournal& operator=(const CDeductJournal&) = delete;

  // <system folder>/DeductJournal.db.
  static std::string DefaultPath();

  // Opens the journal, creating it when there is none. `readOnly` never
  // creates or changes anything (the listing command). False, with the
  // reason in Error(), when it cannot be used.
  bool Open(const std::string& path, bool readOnly = false);
  bool Usable() const { return usable_; }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

  // A new Started entry for `row` (whose SamTradeNo and Tac are not known
  // yet); its id, or nothing when it could not be committed.
  std::optional<int64_t> Begin(const DeductionRow& row, uint32_t cardSerial, const std::string& operatorName = {});
  bool MarkWritten(int64_t id, uint32_t tac, uint32_t samTradeNo);
  bool MarkRefused(int64_t id);
  // The TAC and SAM trade number the reader gave for the write it could not
  // confirm (0 when none), kept for the reconciliation.
  bool MarkUnconfirmed(int64_t id, uint32_t tac, uint32_t samTradeNo);
  bool MarkDone(int64_t id);

  // Entries in one of `states`, oldest first.
  std::vector<JournalEntry> Entries(const std::vector<JournalState>& states);
  // At start: the Started entries become Unconfirmed; returns them.
  std::vector<JournalEntry> MarkStartedUnconfirmed();

 private:
  bool Exec(const QString& sql, const std::vector<QVariant>& params = {});
  // Opening (journal_file.cpp).
  bool PrepareFile(bool readOnly, bool& fresh);
  bool Scalar(const QString& sql, QVariant& out);
  bool MakeDurable(bool readOnly);
  bool CreateSchema();
  bool CheckOurs();
  // Adds the columns newer than the journal; notes which it has.
  bool AddLaterColumns(bool readOnly);
  bool SetState(int64_t id, JournalState state, const QString& extra = {}, const std::vector<QVariant>& params = {});
  void Fail(const std::string& why);

  QString name_;
  std::string path_;
  std::string error_;
  bool usable_ = false;
  bool hasOperator_ = false;
};

}  // namespace varnok::deduct

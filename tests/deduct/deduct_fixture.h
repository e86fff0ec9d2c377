#pragma once
// A counter with a deduction dialog: the identity database of the verify
// fixture (SQLite or PostgreSQL), the virtual reader with reader 0 plugged
// in, a journal in the settings folder, and the dialog's boxes recorded.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "deduct/deduct_dlg.h"
#include "deduct/identity_deduction_db.h"
#include "deduct/journal.h"
#include "fixture.h"
#include "platform/sibling_field.h"
#include "support/recording_foreign_controls.h"
#include "verify/identity_db.h"

namespace varnok::test {

// A card file's lines; a field given in `extra` replaces the default.
std::string CardFileText(const std::map<std::string, std::string>& extra = {});

struct Box {
  std::string text;
  deduct::DeductBoxIcon icon;
  bool operator==(const Box&) const = default;
  // The fixed text a box starts with; a line of the charge may follow.
  std::string FirstLine() const { return text.substr(0, text.find('\n')); }
};
// A fixed text with the charge's line under it.
inline std::string WithLine(const std::string& text, const std::string& line) { return text + "\n" + line; }

class DeductWorld {
 public:
  // Call after the database fixture's Prepare. The purse writes take their
  // time from the identity database's clock.
  void SetUpWorld(const std::filesystem::path& dir, const config::ScanSettings& settings, display::TipSink& tip,
                  scan::CustomerRecord& record, std::atomic<int32_t>& allowed, verify::IdentityDbServices services);
  void TearDownWorld();

  // The dialog; built on first use over `db` (the identity database unless
  // another one is given).
  deduct::CDeductDlg& Dialog(deduct::DeductionDb* db = nullptr, platform::CardReader* reader = nullptr);

  void PlaceCard(const std::map<std::string, std::string>& fields = {}) const;
  void RemoveCard() const;
  // A value of the card file on the reader ("" when absent).
  std::string CardValue(const std::string& key) const;
  bool Read() { return Dialog().ReadCardForDeduction(); }
  // Types the amount and presses "扣款(&O)".
  void Debit(const std::string& amount);
  // Presses "扣款(&O)" with the amount the field holds.
  void DebitAsShown();
  // Closes the dialog: the charge ends, the next debit is a new one.
  void EndCharge() { Dialog().OnCancel(); }
  // How often the virtual reader has beeped.
  int Beeps() const;

  std::filesystem::path JournalPath() const { return home_ / deduct::kJournalFileName; }

  std::filesystem::path home_;
  std::vector<Box> boxes_;
  std::vector<std::pair<scan::ScanNotifyKind, bool>> notices_;
  std::unique_ptr<verify::CIdentityDb> identity_;
  std::unique_ptr<deduct::IdentityDeductionDb> rows_;
  deduct::CDeductJournal journal_;
  platform::RecordingSiblingFieldReader siblings_;
  config::HookTargetTable targets_{};
  bool hookMode_ = true;
  bool readerOpen_ = true;
  int32_t termNo_ = 7;
  std::string operator_;  // the logged-in operator's staff code
  display::TipSink* tipSink_ = nullptr;
  std::unique_ptr<deduct::CDeductDlg> dlg_;
  std::string cardKey_;
  const platform::Clock* purseClock_ = nullptr;
};

// One purse write's row as a test expects it (count -1: not looked at).
struct Written {
  int wallet, amount, after, count = -1;
};

// The database fixture of either kind with a counter.
class DeductTest : public BackendTest, public DeductWorld {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    SetUpWorld(dir_->path(), settings_, tip_, record_, allowed_, Services());
  }
  void TearDown() override {
    TearDownWorld();
    BackendTest::TearDown();
  }
  // Rows of Rec_Cust_Acc, each column as text, in RecId order.
  std::vector<std::map<std::string, std::string>> Rows();
  // The rows are these purse writes, in order.
  void ExpectRows(const std::vector<Written>& want);
  int RowCount() { return static_cast<int>(Rows().size()); }
};

}  // namespace varnok::test

// Runs one deduction on the counter the calling test prepared (settings
// folder, reader folder and current directory inherited) and kills itself
// with SIGKILL at the point named on the command line:
//   before-write   the journal entry is made, the purse write not yet
//   after-write    the purse write returned, the journal not yet told
//   before-insert  the journal holds the write, the row is not yet sent
//   after-commit   the row is committed, the journal not yet told
// Exits 3 when it got to the end without being killed.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "deduct/deduct_dlg.h"
#include "deduct/identity_deduction_db.h"
#include "deduct/journal.h"
#include "platform/reader/card_reader.h"
#include "support/forwarding_reader.h"
#include "support/reader_setup.h"
#include "support/silent_beeper.h"
#include "travik.h"

namespace {

using namespace varnok;

std::string g_point;

void KillAt(const char* point) {
  if (g_point == point) ::kill(::getpid(), SIGKILL);
}

class KillingReader : public test::ForwardingReader {
 public:
  using ForwardingReader::ForwardingReader;
  int WriteAccountInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    KillAt("before-write");
    const int rc = real_.WriteAccountInfo(a, asn, t, tac, no, f);
    KillAt("after-write");
    return rc;
  }
  int WriteSubsidyInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    KillAt("before-write");
    const int rc = real_.WriteSubsidyInfo(a, asn, t, tac, no, f);
    KillAt("after-write");
    return rc;
  }
};

class KillingDb : public deduct::DeductionDb {
 public:
  explicit KillingDb(deduct::DeductionDb& d) : d_(d) {}
  Outcome Run(const Job& job, bool connect, const char* label) override {
    KillAt("before-insert");
    const Outcome o = d_.Run(job, connect, label);
    KillAt("after-commit");
    return o;
  }
  bool Connected() const override { return d_.Connected(); }

 private:
  deduct::DeductionDb& d_;
};

class NoTip : public display::TipSink {
 public:
  void SetTipText(const std::string&) override {}
  void ShowFor(int) override {}
  void HideTip() override {}
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  g_point = argv[1];
  const std::string amount = argv[2];
  std::string key = config::kBuiltInCardKey;
  const ReaderSetup s = test::DefaultReaderSetup(key.c_str());
  SetSysWorkMode(1, &s);
  if (RWD_Open() != 0) return 4;

  NoTip tip;
  config::ScanSettings settings;
  scan::CustomerRecord record;
  std::atomic<int32_t> allowed{0};
  test::SilentBeeper beeper;  // keeps the beeps' time
  verify::CIdentityDb identity(tip, settings, record, allowed, {beeper});
  if (!identity.ConnectIdentityDb()) return 5;
  deduct::IdentityDeductionDb rows(identity);
  KillingDb db(rows);
  KillingReader reader(platform::TravikReader());
  deduct::CDeductJournal journal;
  if (!journal.Open(deduct::CDeductJournal::DefaultPath())) return 6;
  config::HookTargetTable targets{};
  deduct::CDeductDlg::Services sv;
  sv.reader = &reader;
  sv.db = &db;
  sv.journal = &journal;
  sv.tip = &tip;
  sv.showBox = [](const std::string&, deduct::DeductBoxIcon) {};
  sv.readerOpen = [] { return true; };
  sv.termNo = [] { return 7; };
  sv.hookMode = [] { return true; };
  sv.hookTargets = [&]() -> const config::HookTargetTable& { return targets; };
  deduct::CDeductDlg dlg(nullptr, sv);
  if (!dlg.ReadCardForDeduction()) return 7;
  dlg.Edit(deduct::kIdAmount)->setText(QString::fromStdString(amount));
  dlg.OnDebit();
  return 3;
}

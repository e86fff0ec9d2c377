// deduct_bench [--runs N]: N deductions of 0.01 yuan, each a card read and a
// debit through the deduction dialog on the virtual reader, the row committed
// to a throwaway PostgreSQL server on loopback; then the journal's three
// synchronous commits of one purse write (entry, written, done) on their own.
// Prints medians and 90th percentiles beside the target.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "deduct/deduct_dlg.h"
#include "deduct/identity_deduction_db.h"
#include "deduct/journal.h"
#include "seed.h"
#include "support/pg_server.h"
#include "support/reader_setup.h"
#include "support/temp_dir.h"
#include "support/silent_beeper.h"
#include "travik.h"

namespace {

using namespace varnok;


class NoTip : public display::TipSink {
 public:
  void SetTipText(const std::string&) override {}
  void ShowFor(int) override {}
  void HideTip() override {}
};

void Print(const char* what, std::vector<double> ms, const char* target) {
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  std::printf("%-44s median %8.2f ms   p90 %8.2f ms   (%s)\n", what, median, p90, target);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int runs = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: deduct_bench [--runs N]\n");
      return 2;
    }
  }

  test::TempDir dir;
  ::setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  ::setenv("VARNOK_READER_DIR", (dir / "readers").c_str(), 1);
  std::filesystem::create_directories(dir / "readers" / "0");
  std::filesystem::current_path(dir.path());

  test::PgServer pg;
  if (!pg.Start() || !pg.CreateUserAndDatabase("bench", "bench", "identity")) {
    std::fprintf(stderr, "cannot start PostgreSQL: %s\n", pg.error().c_str());
    return 1;
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "seed");
    db.setHostName(QString::fromStdString(pg.host()));
    db.setPort(pg.port());
    db.setDatabaseName("identity");
    db.setUserName("bench");
    db.setPassword("bench");
    QString error;
    if (!db.open() || !seed::CreateSchema(db, &error)) {
      std::fprintf(stderr, "cannot seed: %s %s\n", qPrintable(db.lastError().text()), qPrintable(error));
      return 1;
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("seed");
  std::string user, password;
  config::ScrambleText("bench", user);
  config::ScrambleText("bench", password);
  config::IniWrite(config::kSectionAutoInput, "DBServerName", pg.HostPort());
  config::IniWrite(config::kSectionAutoInput, "Database", "identity");
  config::IniWrite(config::kSectionAutoInput, "DBUSER", user);
  config::IniWrite(config::kSectionAutoInput, "DBPWD", password);
  config::IniWrite(config::kSectionSysMode, "DBProvider", "PostgreSQL");

  test::WriteFile(dir / "readers" / "0" / "card",
                  "serial=0x1A2B1001\ntype=8\ncustomer=1001\ncardno=2001\nstatus=241\naccount=1000000000\n"
                  "subsidy=0\nname=张三\noutid=S1001\nasn=3100000000002001\nsamtermid=0000112233445566\n");
  std::string key = config::kBuiltInCardKey;
  const ReaderSetup s = test::DefaultReaderSetup(key.c_str());
  SetSysWorkMode(1, &s);
  if (RWD_Open() != 0) {
    std::fprintf(stderr, "cannot open the virtual reader\n");
    return 1;
  }

  NoTip tip;
  config::ScanSettings settings;
  scan::CustomerRecord record;
  std::atomic<int32_t> allowed{0};
  test::SilentBeeper beeper;  // keeps the beeps' time
  verify::CIdentityDb identity(tip, settings, record, allowed, {beeper});
  if (!identity.ConnectIdentityDb()) {
    std::fprintf(stderr, "cannot connect to PostgreSQL\n");
    return 1;
  }
  deduct::IdentityDeductionDb rows(identity);
  deduct::CDeductJournal journal;
  if (!journal.Open(deduct::CDeductJournal::DefaultPath())) {
    std::fprintf(stderr, "journal: %s\n", journal.Error().c_str());
    return 1;
  }
  config::HookTargetTable targets{};
  int failures = 0;
  deduct::CDeductDlg::Services sv;
  sv.reader = &platform::TravikReader();
  sv.db = &rows;
  sv.journal = &journal;
  sv.tip = &tip;
  sv.showBox = [&](const std::string& text, deduct::DeductBoxIcon) {
    // "扣款成功" and the line with the amount and the new balance under it.
    if (text.substr(0, text.find('\n')) != deduct::kBoxDebited) {
      ++failures;
      std::fprintf(stderr, "box: %s\n", text.c_str());
    }
  };
  sv.readerOpen = [] { return true; };
  sv.termNo = [] { return 1; };
  sv.hookMode = [] { return true; };
  sv.hookTargets = [&]() -> const config::HookTargetTable& { return targets; };
  deduct::CDeductDlg dlg(nullptr, sv);

  std::printf("deduct_bench: %d deductions of 0.01 yuan, PostgreSQL on %s, journal %s\n", runs,
              pg.HostPort().c_str(), journal.Path().c_str());
  std::vector<double> whole, readMs;
  QElapsedTimer t;
  for (int i = 0; i < runs; ++i) {
    t.start();
    dlg.ReadCardForDeduction();
    const double read = t.nsecsElapsed() / 1e6;
    dlg.Edit(deduct::kIdAmount)->setText("0.01");
    dlg.OnDebit();
    whole.push_back(t.nsecsElapsed() / 1e6);
    readMs.push_back(read);
  }
  std::vector<double> journalMs;
  deduct::DeductionRow row;
  for (int i = 0; i < runs; ++i) {
    t.start();
    const auto id = journal.Begin(row, 1);
    if (!id || !journal.MarkWritten(*id, 1, 1) || !journal.MarkDone(*id)) ++failures;
    journalMs.push_back(t.nsecsElapsed() / 1e6);
  }
  Print("read + debit + row (one deduction)", whole, "target: under 1000 ms");
  Print("  of which the card read", readMs, "part of the above");
  Print("journal: 3 synchronous commits of one write", journalMs, "part of the above");
  std::sort(whole.begin(), whole.end());
  std::sort(journalMs.begin(), journalMs.end());
  std::printf("journal share of the median deduction: %.0f %%\n",
              100.0 * journalMs[journalMs.size() / 2] / whole[whole.size() / 2]);
  std::printf("%s\n", failures ? "FAILURES (see above)" : "every deduction succeeded");
  RWD_Close();
  return failures ? 1 : 0;
}

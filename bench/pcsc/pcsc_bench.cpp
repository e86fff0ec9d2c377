// pcsc_bench [--cards N] [--reads N] [--timespan MS]
//
// The scan road through a real pcscd: the rig's private pcscd with the
// virtual reader driver, a virtual MIFARE Classic card issued with the card
// tool, the real reader library and the real scan worker. Prints medians and
// 90th percentiles beside their targets:
//   1. a card put on the reader at a random moment of the polling pass ->
//      NotifyResult, split into pcscd's own polling (until its status-change
//      event says the card is there) and the rest, less the worker's sleeps
//      still due at that moment (what is left: finding, reading, forming);
//   2. one full record read with the card left on the reader: FindCard and
//      ReadAllCustomerInfo, as the worker calls them, and the commands it
//      sends the card.
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "figures.h"
#include "platform/beeper.h"
#include "platform/reader/card_reader.h"
#include "support/recording_key_injector.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"
#include "support/pcsc_rig.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/silent_beeper.h"
#include "timing_main_window.h"
#include "timing_reader.h"
#include "travik.h"

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;
using bench::PassSleepsMs;
using bench::Summarise;
using bench::WaitFor;
using bench::TimingMainWindow;

namespace {

constexpr uint32_t kUid = 0x1A2B1001;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Notes when pcscd reports the card on the reader, from its status-change
// events, on a context of its own.
class PcscdWatch {
 public:
  bool Start(const std::string& reader) {
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx_) != SCARD_S_SUCCESS) return false;
    reader_ = reader;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  ~PcscdWatch() {
    stop_ = true;
    if (thread_.joinable()) {
      SCardCancel(ctx_);
      thread_.join();
    }
    if (ctx_) SCardReleaseContext(ctx_);
  }
  // The first moment after `since` at which pcscd had the card.
  std::optional<Clock::time_point> PresentSince(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : arrivals_)
      if (t >= since) return t;
    return std::nullopt;
  }

 private:
  void Loop() {
    SCARD_READERSTATE state{};
    state.szReader = reader_.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    while (!stop_) {
      const LONG rc = SCardGetStatusChange(ctx_, 200, &state, 1);
      if (rc == SCARD_E_TIMEOUT) continue;
      if (rc != SCARD_S_SUCCESS) break;
      const bool present = state.dwEventState & SCARD_STATE_PRESENT;
      if (present && !(state.dwCurrentState & SCARD_STATE_PRESENT)) {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
      }
      state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
  }

  SCARDCONTEXT ctx_ = 0;
  std::string reader_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
};

void PlacementRun(test::PcscRig& rig, int cards, int timeSpan) {
  PcscdWatch watch;
  if (!watch.Start(rig.ReaderName())) {
    std::printf("1. no status-change watch on the rig's pcscd\n");
    return;
  }
  scan::WorkerContext ctx;
  config::MainWindowSettings mainSettings;
  config::ProcessSettings process;
  config::LoadSettings(ctx.Settings, mainSettings, process);
  process.USEHOOK = 0;
  ctx.Settings.TimeSpan = timeSpan;
  ctx.Settings.IDType = scan::KindStaffNo;
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  bench::TimingReader timing(platform::TravikReader());
  platform::RecordingKeyInjector keys;
  test::SilentBeeper beeper;  // keeps the beeps' time
  scan::CustomerRecord record;
  scan::CScanWorker worker(timing, keys, beeper, record, process);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::mt19937 random(8);
  std::uniform_int_distribution<int> moment(0, PassSleepsMs(timeSpan) - 1);
  std::vector<double> polling, overhead, raw;
  for (int i = 0; i < cards; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    const std::size_t before = main.Results().size();
    const auto placed = Clock::now();
    if (!rig.Insert()) {
      std::printf("  card %d: %s\n", i, rig.error().c_str());
      break;
    }
    if (!WaitFor([&] { return main.Results().size() > before; }, 10000)) {
      std::printf("  card %d: no NotifyResult (timed out)\n", i);
      break;
    }
    const auto result = main.Results()[before];
    const auto seen = watch.PresentSince(placed).value_or(placed);
    const auto sleepsEnd = timing.SleepsEnd(placed, PassSleepsMs(timeSpan));
    polling.push_back(Ms(seen - placed));
    overhead.push_back(Ms(result - std::max({placed, seen, sleepsEnd})));
    raw.push_back(Ms(result - placed));
    rig.Remove();
    timing.WaitForEmptySearch(Clock::now(), 10000);  // seen as gone
  }
  worker.StopWorker();

  const auto p = Summarise(polling), o = Summarise(overhead), r = Summarise(raw);
  std::printf("1. card put on the reader at a random moment -> NotifyResult (TimeSpan %d ms, %zu cards):\n", timeSpan,
              o.n);
  std::printf("   pcscd's own polling until it has the card  median %7.1f ms   p90 %7.1f ms   (it polls every 400 ms)\n",
              p.median, p.p90);
  std::printf("   the rest, less the sleeps still due         median %7.2f ms   p90 %7.2f ms   (target < 20 ms)\n",
              o.median, o.p90);
  std::printf("   as measured, everything included            median %7.1f ms   p90 %7.1f ms   (a pass sleeps %d ms)\n",
              r.median, r.p90, PassSleepsMs(timeSpan));
}

void ReadRun(test::PcscRig& rig, int reads) {
  rig.Insert();
  rig.WaitForCard(true);
  // The worker closed the reader when it stopped; its set-up stays.
  if (RWD_Open() != 0) {
    std::printf("2. the reader does not open\n");
    return;
  }
  std::vector<double> ms;
  int failures = 0;
  const int apdusBefore = rig.ApdusSeen().value_or(0);
  for (int i = 0; i < reads; ++i) {
    CardInfo info{};
    CardTextArea area{};
    platform::PrepareCardInfo(info, area);
    uint32_t serial = 0;
    const auto start = Clock::now();
    const bool ok = FindCard(&serial) >= 1 && ReadAllCustomerInfo(&info) == 0;
    const auto end = Clock::now();
    if (!ok) {
      ++failures;
      continue;
    }
    ms.push_back(Ms(end - start));
  }
  const int apdus = rig.ApdusSeen().value_or(0) - apdusBefore;
  const auto f = Summarise(ms);
  std::printf("2. one full record read, card left on the reader (FindCard + ReadAllCustomerInfo, %zu reads):\n", f.n);
  std::printf("   median %7.2f ms   p90 %7.2f ms   (target < 15 ms)   %.1f commands to the card a read%s\n", f.median,
              f.p90, reads > 0 ? static_cast<double>(apdus) / reads : 0.0,
              failures ? (", " + std::to_string(failures) + " failed").c_str() : "");
  RWD_Close();
  rig.Remove();
}

}  // namespace

int main(int argc, char** argv) {
  int cards = 30, reads = 300, timeSpan = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--cards")) cards = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--reads")) reads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--timespan")) timeSpan = std::atoi(argv[i + 1]);
  }
  test::TempDir dir;
  setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  std::ofstream(dir.path() / "ZaviVU.Ini") << "[SysMode]\r\nReader=pcsc\r\n";
  test::PcscRig rig;
  if (!rig.Start() || !rig.Export() || !rig.NewCard(kUid) || !rig.Insert() || !rig.WaitForCard(true)) {
    std::fprintf(stderr, "no PC/SC rig: %s\n", rig.error().c_str());
    return 1;
  }
  const test::ProgramRun issue =
      test::RunProgram(CARD_TOOL, {"put", "--pcsc", "--from", std::string(VARNOK_CARD_SAMPLES) + "/1001-normal.card"});
  if (issue.exit != 0) {
    std::fprintf(stderr, "varnok-card put --pcsc: %s%s\n", issue.out.c_str(), issue.err.c_str());
    return 1;
  }
  rig.Remove();
  rig.WaitForCard(false);
  PlacementRun(rig, cards, timeSpan);
  ReadRun(rig, reads);

  return 0;
}

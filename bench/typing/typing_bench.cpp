// typing_bench [--cards N]
//
// The keystroke mode through the real path: the scan worker reads cards from
// the real reader library (a virtual reader in a temporary folder) and types
// with the XTest injector on a private X server into a Qt line edit of
// another process, once with no input method and once with fcitx5 pinyin
// active. For staff numbers of capitals and digits of 5, 12, 18 and 21
// characters, of 10 digits, and of 21 letters of both cases and digits (all
// different within one, and a different one on every card; with both cases
// the keys bound keep changing) it prints the median and 90th percentile of
//   - NotifyResult to the last key (the Enter), beside the 310 ms the pause
//     check and the 25 typed positions take by their pauses (target: p90 at
//     most 1.03 times that);
//   - the extra time the typing takes over its own pauses per identifier;
// the keyboard-mapping changes per identifier, counted by an X client of its
// own (MappingNotify; target at most 1); the CPU time per card of this
// process (the worker and the injector; target 6 ms) and of the X server
// (target 5 ms); and how many identifiers arrived exactly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "bench_support.h"
#include "platform/beeper.h"
#include "platform/reader/card_reader.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"
#include "support/child_process.h"
#include "support/input_method.h"
#include "support/keymap_watch.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "support/silent_beeper.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using bench::Lines;
using bench::WaitFor;
using bench::Percentile;
using bench::ProcessCpuMs;

class TimingMainWindow : public scan::ScanNotifyTarget {
 public:
  explicit TimingMainWindow(scan::WorkerContext& ctx) : ctx_(ctx) {}
  bool SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent&) override {
    if (kind == scan::NotifyResult) {
      std::lock_guard lock(mutex);
      results.push_back(Clock::now());
      ctx_.OutputAllowed = 1;
    }
    ctx_.ResultShownEvent->Set();
    return true;
  }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string&, const platform::ManualResetEvent&) override { return false; }
  std::mutex mutex;
  std::vector<Clock::time_point> results;

 private:
  scan::WorkerContext& ctx_;
};

// The real injector, timed: when each Enter went, and how much longer each
// typing took than its own pauses.
class TimedInjector : public platform::KeyInjector {
 public:
  explicit TimedInjector(platform::KeyInjector& real) : real_(real) {}
  bool Execute(const platform::KeySequence& steps) override {
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    const bool ok = real_.Execute(steps);
    const auto t1 = Clock::now();
    std::lock_guard lock(mutex);
    cpuMs += ThreadCpuMs() - cpu0;
    if (steps == scan::EnterSequence()) {
      enters.push_back(t1);
      entered.notify_all();
    } else {
      // The typing is the sequence with the 12 ms pauses (not a hot key).
      int pauses = 0;
      bool typing = false;
      for (const platform::KeyStep& s : steps) {
        if (s.kind != platform::KeyStep::Kind::Pause) continue;
        pauses += s.ms;
        typing = typing || s.ms == scan::kTypePauseMs;
      }
      if (typing) extra.push_back(Ms(t1 - t0) - pauses);
    }
    return ok;
  }
  void Prepare(const platform::KeySequence& steps) override {
    const double cpu0 = ThreadCpuMs();
    real_.Prepare(steps);
    std::lock_guard lock(mutex);
    cpuMs += ThreadCpuMs() - cpu0;
  }
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  double cpuMs = 0;  // in the injector, on the worker's thread
  std::condition_variable entered;
  std::mutex mutex;
  std::vector<Clock::time_point> enters;
  std::vector<double> extra;

 private:
  platform::KeyInjector& real_;
};

void PutCard(const fs::path& reader, const std::string& text) {
  const fs::path tmp = reader / "card.tmp";
  std::ofstream(tmp) << text;
  fs::rename(tmp, reader / "card");
}

// CPU time (user and system) of this process.
double SelfCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
struct Mix {
  const char* label;
  std::string pool;
  std::size_t length;
};

const std::string kCapitalsAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Capitals and digits (what identifiers are mostly made of) at every length;
// digits alone (card numbers); and letters of both cases with digits, where
// the characters bound keep changing from card to card (62 characters on
// fewer places than that).
const std::vector<Mix>& Mixes() {
  static const std::vector<Mix> mixes = {
      {"capitals and digits", kCapitalsAndDigits, 5},
      {"capitals and digits", kCapitalsAndDigits, 12},
      {"capitals and digits", kCapitalsAndDigits, 18},
      {"capitals and digits", kCapitalsAndDigits, 21},
      {"digits only", "0123456789", 10},
      {"both cases and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 21},
  };
  return mixes;
}

struct Setup {
  fs::path reader;
  std::string sample;
  fs::path lines;
  std::string window;
  std::string display;
  pid_t server = -1;
};

void Run(const char* imeName, const Mix& mix, int cards, const Setup& at) {
  static unsigned runs = 0;
  ++runs;
  const std::size_t length = mix.length;
  scan::WorkerContext ctx;
  config::MainWindowSettings mainSettings;
  config::ProcessSettings process;
  config::LoadSettings(ctx.Settings, mainSettings, process);
  process.USEHOOK = 0;
  ctx.Settings.TimeSpan = 500;
  ctx.Settings.IDType = scan::KindStaffNo;
  ctx.Settings.AutoAddEnter = 1;
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  test::MappingChanges changes(at.display);
  platform::XTestKeyInjector x;
  TimedInjector keys(x);
  const std::vector<std::string> ids =
      bench::Identifiers(mix.pool, length, cards, static_cast<unsigned>(length * 7919u + mix.pool.size()));
  const std::size_t linesBefore = Lines(at.lines.string()).size();
  test::SilentBeeper beeper;  // keeps the beeps' time
  scan::CustomerRecord record;
  scan::CScanWorker worker(platform::TravikReader(), keys, beeper, record, process);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::RunWithDisplay(at.display, "xdotool windowfocus " + at.window);
  std::vector<double> toLastKey, changesPerId, selfPerCard, serverPerCard;
  changes.Take();
  const double self0 = SelfCpuMs(), server0 = ProcessCpuMs(at.server);
  double selfBefore = self0, serverBefore = server0;
  for (int i = 0; i < cards; ++i) {
    // A different card each time, put down in place of the last one.
    char serial[32];
    std::snprintf(serial, sizeof serial, "serial=0x%08X\n", 0x5B000000u + runs * 1000u + static_cast<unsigned>(i));
    std::string text = at.sample;
    auto pos = text.find("serial=");
    text.replace(pos, text.find('\n', pos) - pos + 1, serial);
    pos = text.find("outid=");
    text.replace(pos, text.find('\n', pos) - pos + 1, "outid=" + ids[i] + "\n");
    std::size_t before;
    {
      std::lock_guard lock(keys.mutex);
      before = keys.enters.size();
    }
    PutCard(at.reader, text);
    bool typed;
    {
      std::unique_lock lock(keys.mutex);
      typed = keys.entered.wait_for(lock, std::chrono::seconds(10), [&] { return keys.enters.size() > before; });
    }
    if (!typed) {
      std::printf("  card %d: no output (timed out)\n", i);
      break;
    }
    {
      std::lock_guard a(keys.mutex), b(main.mutex);
      toLastKey.push_back(Ms(keys.enters.back() - main.results.back()));
    }
    changesPerId.push_back(changes.Take());
    // From one card's Enter to the next: a whole card each.
    const double selfNow = SelfCpuMs(), serverNow = ProcessCpuMs(at.server);
    selfPerCard.push_back(selfNow - selfBefore);
    serverPerCard.push_back(serverNow - serverBefore);
    selfBefore = selfNow;
    serverBefore = serverNow;
  }
  const double selfMs = SelfCpuMs() - self0, serverMs = ProcessCpuMs(at.server) - server0;
  worker.StopWorker();
  fs::remove(at.reader / "card");
  WaitFor([&] { return Lines(at.lines.string()).size() >= linesBefore + toLastKey.size(); }, 3000);
  const std::vector<std::string> all = Lines(at.lines.string());
  int exact = 0;
  for (std::size_t i = 0; i < toLastKey.size() && linesBefore + i < all.size(); ++i)
    exact += all[linesBefore + i] == ids[i] ? 1 : 0;

  // The pause check and the 25 positions (the hot key is off by default).
  const double prescribed = 10 + scan::kKeyBufferSize * scan::kTypePauseMs;
  const double n = static_cast<double>(std::max<std::size_t>(toLastKey.size(), 1));
  const double p90 = Percentile(toLastKey, 0.9);
  std::printf("%s, %zu different characters (%s), %zu cards, %d arrived exactly:\n", imeName, length, mix.label,
              toLastKey.size(), exact);
  std::printf("  NotifyResult -> Enter       median %6.1f  p90 %6.1f ms   (prescribed %.0f ms: p90 %.3fx, target 1.03x)\n",
              Percentile(toLastKey, 0.5), p90, prescribed, p90 / prescribed);
  std::printf("  extra per identifier        median %6.1f  p90 %6.1f ms   (over the pauses)\n",
              Percentile(keys.extra, 0.5), Percentile(keys.extra, 0.9));
  std::printf("  mapping changes per card    median %6.1f  p90 %6.1f      (MappingNotify seen: %d)\n",
              Percentile(changesPerId, 0.5), Percentile(changesPerId, 0.9), changes.announced());
  std::printf("  CPU per card, program       median %6.1f  p90 %6.1f ms   (mean %.1f, %.1f of it typing; target 6)\n",
              Percentile(selfPerCard, 0.5), Percentile(selfPerCard, 0.9), selfMs / n, keys.cpuMs / n);
  std::printf("  CPU per card, X server      median %6.1f  p90 %6.1f ms   (mean %.1f; target 5)\n",
              Percentile(serverPerCard, 0.5), Percentile(serverPerCard, 0.9), serverMs / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int cards = bench::IntOption(argc, argv, "--cards", 20);

  test::TempDir dir;
  test::Xvfb xvfb;
  if (!bench::StartDisplay(xvfb)) return 1;
  const fs::path home = dir / "home";
  for (const char* sub : {"config", "cache", "runtime"}) fs::create_directories(home / sub);
  // In a desktop session the runtime folder (where the injector writes down
  // the keys it binds) is a memory file system: so it is here, when there
  // is one.
  char shmName[] = "/dev/shm/varnok-typing-bench-XXXXXX";
  const char* shm = mkdtemp(shmName);
  const std::unique_ptr<const char, void (*)(const char*)> removeShm(shm, [](const char* p) { fs::remove_all(p); });
  const fs::path runtime = shm != nullptr ? fs::path(shm) : home / "runtime";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("QT_IM_MODULE");
  unsetenv("XMODIFIERS");
  setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  setenv("VARNOK_READER_DIR", (dir / "readers").c_str(), 1);
  const fs::path reader = dir / "readers" / "0";
  fs::create_directories(reader);
  std::ifstream in(fs::path(VARNOK_CARD_SAMPLES) / "1001-normal.card");
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sample.find("serial=") == std::string::npos) {
    std::fprintf(stderr, "no sample card at %s\n", VARNOK_CARD_SAMPLES);
    return 1;
  }
  test::SessionBus bus;
  if (!bus.Start()) {
    std::fprintf(stderr, "%s\n", bus.error().c_str());
    return 1;
  }

  for (const bool withIme : {false, true}) {
    test::ChildProcess ime;
    if (withIme && !bench::StartFcitx5(home / "config", xvfb.display(), ime)) {
      std::printf("fcitx5 pinyin: not available\n");
      break;
    }
    const fs::path lines = dir / (withIme ? "lines-ime.txt" : "lines.txt");
    test::ChildProcess target;
    const std::string window = bench::StartLineEdit(VARNOK_TYPING_TARGET, lines.string(), target);
    if (window.empty()) {
      std::fprintf(stderr, "the typing target did not come up\n");
      return 1;
    }
    const char* name = withIme ? "fcitx5 pinyin active" : "no input method";
    const Setup at{reader, sample, lines, window, xvfb.display(), xvfb.pid()};
    for (const Mix& mix : Mixes()) Run(name, mix, cards, at);
    target.Stop();
    ime.Stop();
  }
  return 0;
}

// scan_bench [--seconds N] [--cards N] [--timespan MS]
//
// Runs the scan worker against the real reader library (a virtual reader in
// a temporary folder) and a recording key injector that keeps the pauses'
// time, and prints:
//   - from a card file appearing in the reader folder to NotifyResult,
//   - from NotifyResult to the last key event (typed and pasted),
//   set against the waits and pauses of a polling pass and of the output;
//   - the worker's CPU time per minute with output off, and with output on
//     and no card.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/recording_key_injector.h"
#include "scan/card_reader.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class TimingMainWindow : public scan::ScanNotifyTarget {
 public:
  explicit TimingMainWindow(scan::WorkerContext& ctx) : ctx_(ctx) {}
  bool SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent&) override {
    if (kind == scan::NotifyResult) {
      std::lock_guard lock(mutex_);
      results_.push_back(Clock::now());
      ctx_.OutputAllowed = 1;
    }
    ctx_.ResultShownEvent->Set();
    return true;
  }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string&, const platform::ManualResetEvent&) override { return true; }
  std::size_t Results() const {
    std::lock_guard lock(mutex_);
    return results_.size();
  }
  Clock::time_point Result(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return results_.at(i);
  }

 private:
  scan::WorkerContext& ctx_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> results_;
};

struct Stats {
  double min = 0, mean = 0, max = 0;
};
Stats Summarise(const std::vector<double>& v) {
  Stats s;
  if (v.empty()) return s;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  return s;
}

bool WaitFor(const std::function<bool()>& f, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return f();
}

void PutCard(const fs::path& reader, const std::string& text) {
  const fs::path tmp = reader / "card.tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
  std::fclose(f);
  fs::rename(tmp, reader / "card");
}

std::string ReadWhole(const fs::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// One run of cards in one output mode.
void LatencyRun(bool hookMode, int cards, int timeSpan, const fs::path& reader, const std::string& sample) {
  scan::WorkerContext ctx;
  config::MainWindowSettings mainSettings;
  config::LoadSettings(ctx.Settings, mainSettings);
  config::Process().USEHOOK = hookMode ? 1 : 0;  // after the load, which sets it from the file
  ctx.Settings.TimeSpan = timeSpan;
  ctx.Settings.IDType = scan::KindIdCard;
  ctx.Settings.AutoAddEnter = 1;
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  platform::RecordingKeyInjector keys(/*keepTime=*/true);
  scan::CScanWorker worker(scan::TravikReader(), keys);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<double> toResult, toLastKey;
  const std::size_t perCard = hookMode ? 2 : 3;  // (hot key,) output, Enter
  for (int i = 0; i < cards; ++i) {
    // A different serial each time, appearing at a random moment of the pass.
    char serial[32];
    std::snprintf(serial, sizeof serial, "serial=0x%08X\n", 0x5A000000u + static_cast<unsigned>(i));
    std::string text = sample;
    const auto pos = text.find("serial=");
    const auto end = text.find('\n', pos);
    text.replace(pos, end - pos + 1, serial);
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * i % (timeSpan + 130)));
    const std::size_t before = main.Results();
    const std::size_t keysBefore = keys.Count();
    PutCard(reader, text);
    const auto appeared = Clock::now();
    if (!WaitFor([&] { return main.Results() > before; }, 10000) ||
        !WaitFor([&] { return keys.Count() >= keysBefore + perCard; }, 10000)) {
      std::printf("  card %d: no output (timed out)\n", i);
      break;
    }
    const auto result = main.Result(before);
    toResult.push_back(Ms(result - appeared));
    toLastKey.push_back(Ms(keys.LastKeyTime() - result));
    fs::remove(reader / "card");
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (timeSpan + 130)));  // seen as gone
  }
  worker.StopWorker();

  const Stats a = Summarise(toResult), b = Summarise(toLastKey);
  const double pass = 100 + 10 + 10 + (hookMode ? 10 : 0) + timeSpan;
  std::printf("%s mode, TimeSpan %d ms, %zu cards:\n", hookMode ? "paste (hook)" : "keystroke", timeSpan,
              toResult.size());
  std::printf("  card file -> NotifyResult   min %7.1f  mean %7.1f  max %7.1f ms"
              "   (at most one pass: %.0f ms of waits and sleeps, + FindCard and the read)\n",
              a.min, a.mean, a.max, pass);
  const double prescribed = hookMode ? (10 /*pause check*/ + 2 * scan::kChordPauseMs)
                                     : (4 * scan::kChordPauseMs /*hot key*/ + 10 /*pause check*/ +
                                        scan::kKeyBufferSize * scan::kTypePauseMs);
  std::printf("  NotifyResult -> last key    min %7.1f  mean %7.1f  max %7.1f ms"
              "   (prescribed waits and pauses %.0f ms)\n",
              b.min, b.mean, b.max, prescribed);
}

void CpuRun(bool outputOn, int seconds, int timeSpan) {
  scan::WorkerContext ctx;
  config::MainWindowSettings mainSettings;
  config::LoadSettings(ctx.Settings, mainSettings);
  config::Process().USEHOOK = 0;
  ctx.Settings.TimeSpan = timeSpan;
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  platform::RecordingKeyInjector keys;
  scan::CScanWorker worker(scan::TravikReader(), keys);
  worker.StartWorker(ctx);
  if (outputOn) ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu0;
  const double wall = Ms(Clock::now() - t0) / 1000.0;
  worker.StopWorker();
  std::printf("CPU, output %s: %.1f ms per minute (%.3f s CPU in %.1f s; passes of %d ms)\n",
              outputOn ? "on, no card" : "off", cpu / wall * 60 * 1000, cpu, wall,
              outputOn ? 100 + 10 + 10 + timeSpan : 100 + 10);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10, cards = 10, timeSpan = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--cards")) cards = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--timespan")) timeSpan = std::atoi(argv[i + 1]);
  }

  char tmpl[] = "/tmp/scan_bench.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  setenv("VARNOK_SYSTEM_DIR", dir.c_str(), 1);
  setenv("VARNOK_READER_DIR", (dir / "readers").c_str(), 1);
  const fs::path reader = dir / "readers" / "0";
  fs::create_directories(reader);
  const std::string sample = ReadWhole(fs::path(VARNOK_CARD_SAMPLES) / "1001-normal.card");
  if (sample.find("serial=") == std::string::npos) {
    std::fprintf(stderr, "no sample card at %s\n", VARNOK_CARD_SAMPLES);
    return 1;
  }
  platform::SilentBeeper beeper;  // keeps the beeps' time
  platform::SetBeeper(&beeper);

  LatencyRun(false, cards, timeSpan, reader, sample);
  LatencyRun(true, cards, timeSpan, reader, sample);
  CpuRun(false, seconds, timeSpan);
  CpuRun(true, seconds, timeSpan);

  platform::SetBeeper(nullptr);
  fs::remove_all(dir);
  return 0;
}

// typing_bench [--cards N]
//
// The keystroke mode through the real path: the scan worker reads cards from
// the real reader library (a virtual reader in a temporary folder) and types
// with the XTest injector on a private X server into a Qt line edit of
// another process, once with no input method and once with fcitx5 pinyin
// active. For a short identifier (the staff number, 5 characters) and a long
// one (the identity-card number, 18) it prints the median and 90th
// percentile of
//   - NotifyResult to the last key (the Enter), beside the 350 ms the hot
//     key, the pause check and the 25 typed positions take by their pauses
//     (310 ms without the hot key, which is off by default);
//   - the extra time the typing takes over its own pauses per identifier:
//     binding the spare keycodes, the settle time not covered by the
//     trailing pauses, freeing them, and the X round trips;
// and how many identifiers arrived exactly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/card_reader.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"
#include "support/child_process.h"
#include "support/input_method.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool WaitFor(const std::function<bool()>& f, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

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
    const bool ok = real_.Execute(steps);
    const auto t1 = Clock::now();
    std::lock_guard lock(mutex);
    if (steps == scan::EnterSequence()) {
      enters.push_back(t1);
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

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Run(const char* imeName, int idType, const char* idName, const std::string& expected, int cards,
         const fs::path& reader, const std::string& sample, const fs::path& lines, const std::string& window,
         const std::string& display) {
  scan::WorkerContext ctx;
  config::MainWindowSettings mainSettings;
  config::LoadSettings(ctx.Settings, mainSettings);
  config::Process().USEHOOK = 0;
  ctx.Settings.TimeSpan = 500;
  ctx.Settings.IDType = idType;
  ctx.Settings.AutoAddEnter = 1;
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  platform::XTestKeyInjector x;
  TimedInjector keys(x);
  const std::size_t linesBefore = Lines(lines).size();
  scan::CScanWorker worker(scan::TravikReader(), keys);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> toLastKey;
  for (int i = 0; i < cards; ++i) {
    test::RunWithDisplay(display, "xdotool windowfocus " + window);
    char serial[32];
    std::snprintf(serial, sizeof serial, "serial=0x%08X\n", 0x5B000000u + static_cast<unsigned>(i));
    std::string text = sample;
    const auto pos = text.find("serial=");
    text.replace(pos, text.find('\n', pos) - pos + 1, serial);
    std::size_t before;
    {
      std::lock_guard lock(keys.mutex);
      before = keys.enters.size();
    }
    PutCard(reader, text);
    if (!WaitFor(
            [&] {
              std::lock_guard lock(keys.mutex);
              return keys.enters.size() > before;
            },
            10000)) {
      std::printf("  card %d: no output (timed out)\n", i);
      break;
    }
    {
      std::lock_guard a(keys.mutex), b(main.mutex);
      toLastKey.push_back(Ms(keys.enters.back() - main.results.back()));
    }
    fs::remove(reader / "card");
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (500 + 130)));  // seen as gone
  }
  worker.StopWorker();
  WaitFor([&] { return Lines(lines).size() >= linesBefore + toLastKey.size(); }, 3000);
  const std::vector<std::string> all = Lines(lines);
  int exact = 0;
  for (std::size_t i = linesBefore; i < all.size(); ++i) exact += all[i] == expected ? 1 : 0;

  // The layout hot key's four pauses, the pause check and the 25 positions
  // (the hot key is off by default: then 40 ms less).
  const double prescribed = 4 * scan::kChordPauseMs + 10 + scan::kKeyBufferSize * scan::kTypePauseMs;
  std::printf("%s, %s (%zu characters), %zu cards, %d arrived exactly:\n", imeName, idName, expected.size(),
              toLastKey.size(), exact);
  std::printf("  NotifyResult -> last key    median %6.1f  p90 %6.1f ms   (prescribed %.0f ms, %.0f without the hot key)\n",
              Percentile(toLastKey, 0.5), Percentile(toLastKey, 0.9), prescribed, prescribed - 4 * scan::kChordPauseMs);
  std::printf("  extra per identifier        median %6.1f  p90 %6.1f ms   (over the pauses)\n",
              Percentile(keys.extra, 0.5), Percentile(keys.extra, 0.9));
}

bool StartFcitx5(const fs::path& home, test::ChildProcess& ime) {
  test::WriteFcitx5PinyinConfig(home / "config");
  setenv("QT_IM_MODULE", "fcitx", 1);
  setenv("XMODIFIERS", "@im=fcitx", 1);
  if (!ime.Start({"fcitx5", "--replace", "--keep"})) return false;
  const std::string ask =
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q true";
  const bool up = WaitFor([&] { return test::RunShell(ask) == 0; }, 20000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return up;
}

// The Qt line edit; its window id.
std::string StartTarget(const fs::path& lines, test::ChildProcess& target) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  target.Start({VARNOK_TYPING_TARGET, "--line", "--out", lines.string()}, fds[1]);
  close(fds[1]);
  std::string window;
  pollfd p{fds[0], POLLIN, 0};
  while (target.Running() && poll(&p, 1, 20000) > 0) {
    char c;
    if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
    window += c;
  }
  close(fds[0]);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  int cards = 20;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--cards")) cards = std::atoi(argv[i + 1]);

  test::TempDir dir;
  test::Xvfb xvfb;
  if (!xvfb.Start()) {
    std::fprintf(stderr, "%s\n", xvfb.error().c_str());
    return 1;
  }
  xvfb.Export();
  const fs::path home = dir / "home";
  for (const char* sub : {"config", "cache", "runtime"}) fs::create_directories(home / sub);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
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
  platform::SilentBeeper beeper;
  platform::SetBeeper(&beeper);

  FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  char address[512] = {0}, busPid[32] = {0};
  if (bus == nullptr || !std::fgets(address, sizeof address, bus) || !std::fgets(busPid, sizeof busPid, bus)) {
    std::fprintf(stderr, "no session bus (dbus-daemon)\n");
    return 1;
  }
  pclose(bus);
  address[std::strcspn(address, "\n")] = '\0';
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);

  for (const bool withIme : {false, true}) {
    test::ChildProcess ime;
    if (withIme && !StartFcitx5(home, ime)) {
      std::printf("fcitx5 pinyin: not available\n");
      break;
    }
    const fs::path lines = dir / (withIme ? "lines-ime.txt" : "lines.txt");
    test::ChildProcess target;
    const std::string window = StartTarget(lines, target);
    if (window.empty()) {
      std::fprintf(stderr, "the typing target did not come up\n");
      return 1;
    }
    const char* name = withIme ? "fcitx5 pinyin active" : "no input method";
    Run(name, scan::KindStaffNo, "staff number", "S1001", cards, reader, sample, lines, window, xvfb.display());
    Run(name, scan::KindIdCard, "identity-card number", "110101199001011001", cards, reader, sample, lines, window,
        xvfb.display());
    target.Stop();
    ime.Stop();
  }
  kill(std::atoi(busPid), SIGTERM);
  platform::SetBeeper(nullptr);
  return 0;
}

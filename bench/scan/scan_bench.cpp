// scan_bench [--cards N] [--timespan MS] [--seconds S]
//
// The scan road through its real parts, on a private X server (Xvfb), with
// the real reader library (a virtual reader in a temporary folder). Prints
// medians and 90th percentiles beside their targets:
//   1. a card placed at a random moment of the polling pass -> NotifyResult,
//      less the waits and sleeps of the pass still due at that moment (what
//      is left is the worker's own cost: finding, reading, forming);
//   2. NotifyResult -> the last key (Enter) arriving in a real window of
//      another X client, typed through real XTest, against the prescribed
//      waits and pauses;
//   3. the real program's CPU (and the X server's) with output on and no
//      card, and with a card left on the reader showing a 12-megapixel photo
//      made at run time; the program's peak memory.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "figures.h"
#include "photo_maker.h"
#include "platform/beeper.h"
#include "platform/reader/card_reader.h"
#include "support/recording_key_injector.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "support/silent_beeper.h"
#include "timing_main_window.h"
#include "timing_reader.h"

// After everything else: Xlib's macros clash with other names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::PassSleepsMs;
using bench::Summarise;
using bench::WaitFor;
using bench::TimingMainWindow;
using bench::TimingReader;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample card with a serial of its own.
std::string CardText(const std::string& sample, unsigned serial) {
  char line[32];
  std::snprintf(line, sizeof line, "serial=0x%08X\n", serial);
  std::string text = sample;
  const auto pos = text.find("serial=");
  const auto end = text.find('\n', pos);
  text.replace(pos, end - pos + 1, line);
  return text;
}

void PutCard(const fs::path& reader, const std::string& text) {
  const fs::path tmp = reader / "card.tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  fs::rename(tmp, reader / "card");
}

void Configure(scan::WorkerContext& ctx, int timeSpan) {
  config::MainWindowSettings mainSettings;
  config::ProcessSettings process;  // the worker is given its own, in keystroke mode
  config::LoadSettings(ctx.Settings, mainSettings, process);
  ctx.Settings.TimeSpan = timeSpan;
  ctx.Settings.IDType = scan::KindIdCard;
  ctx.Settings.AutoAddEnter = 1;
}

// 1. Placement at a random moment -> NotifyResult, less the sleeps due.
void PlacementRun(int cards, int timeSpan, const fs::path& reader, const std::string& sample) {
  scan::WorkerContext ctx;
  Configure(ctx, timeSpan);
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  TimingReader timing(platform::TravikReader());
  platform::RecordingKeyInjector keys;  // typing is measured in run 2
  test::SilentBeeper beeper;  // keeps the beeps' time
  scan::CustomerRecord record;
  const config::ProcessSettings keystrokes;  // USEHOOK 0: keystroke mode
  scan::CScanWorker worker(timing, keys, beeper, record, keystrokes);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::mt19937 random(8);
  std::uniform_int_distribution<int> moment(0, PassSleepsMs(timeSpan) - 1);
  std::vector<double> overhead, raw;
  for (int i = 0; i < cards; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    const std::size_t before = main.Results().size();
    const auto placed = Clock::now();
    PutCard(reader, CardText(sample, 0x5A000000u + static_cast<unsigned>(i)));
    if (!WaitFor([&] { return main.Results().size() > before; }, 10000)) {
      std::printf("  card %d: no NotifyResult (timed out)\n", i);
      break;
    }
    const auto result = main.Results()[before];
    const auto sleepsEnd = timing.SleepsEnd(placed, PassSleepsMs(timeSpan));
    const auto from = std::max(placed, sleepsEnd);
    overhead.push_back(Ms(result - from));
    raw.push_back(Ms(result - placed));
    fs::remove(reader / "card");
    timing.WaitForEmptySearch(Clock::now(), 10000);  // seen as gone
  }
  worker.StopWorker();

  const Figures o = Summarise(overhead), r = Summarise(raw);
  std::printf("1. card placed at a random moment -> NotifyResult (TimeSpan %d ms, %zu cards):\n", timeSpan, o.n);
  std::printf("   less the sleeps still due      median %7.2f ms   p90 %7.2f ms   (target < 5 ms)\n", o.median,
              o.p90);
  std::printf("   as measured, sleeps included   median %7.1f ms   p90 %7.1f ms   (a pass sleeps %d ms)\n",
              r.median, r.p90, PassSleepsMs(timeSpan));
}

// A window of another X client that takes the keyboard focus and notes when
// each key press arrives.
class KeyWindow {
 public:
  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 50, 50, 300, 40, 1,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent e;
    do XNextEvent(display_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    returnCode_ = XKeysymToKeycode(display_, XK_Return);
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  ~KeyWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  // Arrival of each Enter press.
  std::vector<Clock::time_point> Enters() const {
    std::lock_guard lock(mutex_);
    return enters_;
  }
  std::size_t Presses() const {
    std::lock_guard lock(mutex_);
    return presses_;
  }

 private:
  void Loop() {
    const int fd = ConnectionNumber(display_);
    while (!stop_) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != KeyPress) continue;
        const auto at = Clock::now();
        std::lock_guard lock(mutex_);
        ++presses_;
        if (e.xkey.keycode == returnCode_) enters_.push_back(at);
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
    }
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  unsigned returnCode_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> enters_;
  std::size_t presses_ = 0;
};

// 2. NotifyResult -> the last key arriving, through real XTest.
void TypingRun(int cards, int timeSpan, const fs::path& reader, const std::string& sample) {
  KeyWindow window;
  if (!window.Open()) {
    std::printf("2. typing: no X display\n");
    return;
  }
  scan::WorkerContext ctx;
  Configure(ctx, timeSpan);
  TimingMainWindow main(ctx);
  ctx.MainWindow = &main;
  platform::XTestKeyInjector keys;
  test::SilentBeeper beeper;  // keeps the beeps' time
  scan::CustomerRecord record;
  const config::ProcessSettings keystrokes;  // USEHOOK 0: keystroke mode
  scan::CScanWorker worker(platform::TravikReader(), keys, beeper, record, keystrokes);
  worker.StartWorker(ctx);
  ctx.PauseEvent->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<double> toLastKey;
  for (int i = 0; i < cards; ++i) {
    const std::size_t results = main.Results().size();
    const std::size_t enters = window.Enters().size();
    PutCard(reader, CardText(sample, 0x6B000000u + static_cast<unsigned>(i)));
    if (!WaitFor([&] { return main.Results().size() > results && window.Enters().size() > enters; }, 10000)) {
      std::printf("   card %d: no Enter arrived (timed out)\n", i);
      break;
    }
    toLastKey.push_back(Ms(window.Enters()[enters] - main.Results()[results]));
    fs::remove(reader / "card");
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (PassSleepsMs(timeSpan) + 10)));
  }
  worker.StopWorker();

  // After NotifyResult: the output-switch wait (10 ms, it times out), then 25
  // positions with 12 ms after each; Enter follows at once.
  const double prescribed = 10 + scan::kKeyBufferSize * scan::kTypePauseMs;
  const Figures f = Summarise(toLastKey);
  std::printf("2. NotifyResult -> last key (Enter) arriving in another client's window, real XTest (%zu cards):\n",
              f.n);
  std::printf("   median %7.1f ms (%+.1f %%)   p90 %7.1f ms (%+.1f %%)   (prescribed %.0f ms; target within 5 %%)\n",
              f.median, (f.median / prescribed - 1) * 100, f.p90, (f.p90 / prescribed - 1) * 100, prescribed);
}

// CPU time of a process and all its threads, in nanoseconds.
double CpuNs(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

double PeakMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

pid_t StartProgram(const fs::path& cwd, const std::vector<std::string>& env) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execl(VARNOK_PROGRAM_PATH, VARNOK_PROGRAM_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void StopProgram(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// 3. The real program's CPU in 2-second windows.
void ProgramRun(const char* label, bool cardOn, int seconds, int timeSpan, const fs::path& root,
                const std::string& sample, pid_t xserver) {
  const fs::path system = root / (std::string("program-") + (cardOn ? "card" : "nocard"));
  const fs::path work = system / "work";
  const fs::path readers = system / "readers";
  fs::create_directories(work / "Photos");
  fs::create_directories(readers / "0");
  fs::create_directories(system / "runtime");
  fs::permissions(system / "runtime", fs::perms::owner_all);
  std::ofstream(system / config::kIniFileName)
      << "[SysMode]\r\nKeyHookLibrary=-\r\nWebServiceLibrary=-\r\n[AUTOINPUT]\r\nAutoStartInput=1\r\nTimeSpan="
      << timeSpan << "\r\nIDType=1\r\nSHOW=true\r\nDisplayPhoto=1\r\n";
  if (cardOn) {
    if (!bench::MakePhotoInChild((work / "Photos" / "S1001.jpg").string())) {
      std::printf("   cannot make the photo\n");
      return;
    }
    PutCard(readers / "0", CardText(sample, 0x7C001001u));
  }
  const pid_t pid = StartProgram(work, {"VARNOK_SYSTEM_DIR=" + system.string(),
                                        "VARNOK_READER_DIR=" + readers.string(),
                                        "XDG_RUNTIME_DIR=" + (system / "runtime").string(), "QT_QPA_PLATFORM=xcb"});
  std::this_thread::sleep_for(std::chrono::seconds(4));  // started, card read, typed, photo decoded
  std::vector<double> program, server;
  const int windows = std::max(1, seconds / 2);
  for (int i = 0; i < windows; ++i) {
    const double p0 = CpuNs(pid), x0 = CpuNs(xserver);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double wallNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    program.push_back((CpuNs(pid) - p0) / wallNs * 100);
    server.push_back((CpuNs(xserver) - x0) / wallNs * 100);
  }
  const double peak = PeakMb(pid);
  const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
  StopProgram(pid);
  const Figures p = Summarise(program), x = Summarise(server);
  std::printf("   %-46s program median %6.3f %%  p90 %6.3f %%   X server median %6.3f %%  p90 %6.3f %%%s\n", label,
              p.median, p.p90, x.median, x.p90, alive ? "" : "   (the program had ended!)");
  if (cardOn)
    std::printf("   %-46s program %.1f MB   (target < 60 MB)\n", "peak memory, card left on, 12-megapixel photo",
                peak);
}

}  // namespace

int main(int argc, char** argv) {
  int cards = 30, timeSpan = 500, seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--cards")) cards = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--timespan")) timeSpan = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
  }
  XInitThreads();  // the injector and the key window use Xlib from two threads

  test::TempDir dir;
  setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  setenv("VARNOK_READER_DIR", (dir / "readers").c_str(), 1);
  const fs::path reader = dir / "readers" / "0";
  fs::create_directories(reader);
  const std::string sample = ReadWhole(fs::path(VARNOK_CARD_SAMPLES) / "1001-normal.card");
  if (sample.find("serial=") == std::string::npos) {
    std::fprintf(stderr, "no sample card at %s\n", VARNOK_CARD_SAMPLES);
    return 1;
  }
  test::Xvfb xvfb;
  if (!xvfb.Start(1280, 800)) {
    std::fprintf(stderr, "%s\n", xvfb.error().c_str());
    return 1;
  }
  xvfb.Export();
  PlacementRun(cards, timeSpan, reader, sample);
  TypingRun(std::max(5, cards / 2), timeSpan, reader, sample);
  std::printf("3. the real program's CPU (share of one core, %d s in 2-second windows, TimeSpan %d ms):\n", seconds,
              timeSpan);
  ProgramRun("output on, no card", false, seconds, timeSpan, dir.path(), sample, xvfb.pid());
  ProgramRun("card left on the reader, 12-megapixel photo", true, seconds, timeSpan, dir.path(), sample,
             xvfb.pid());
  std::printf("   (target with a card left on the reader: program under 0.1 %% of a core)\n");

  return 0;
}

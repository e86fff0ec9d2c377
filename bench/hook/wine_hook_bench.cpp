// wine_hook_bench [--presses N] [--seconds S] [--rounds R]
//
// The monitor on a Windows charging program under Wine, through its real
// parts: the real program with the real libKeyHook.so, which starts
// varnok-winwatch.exe in the prefix of the tests' Win32 charging program
// (tests/support/charging/win32), on a private X server with openbox and
// the accessibility bus. Prints beside the targets:
//   1. from the release of the mouse button on 收费 (sent through XTest by
//      this process) to the deduction dialog's MapNotify: median, 90th
//      percentile and worst over N presses (target: median 30 ms, p90 50 ms);
//   2. the CPU of the program's monitor threads (varnok-hook, varnok-wine,
//      gdbus) and of the whole watcher process in the prefix, while the
//      operator types into another program and clicks elsewhere, also on the
//      Win32 program's unwatched 查询, in R rounds of S seconds: median and
//      90th percentile over the rounds (target: under 0.5 % of a core
//      together). CPU times are the threads' run times from schedstat.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.h"
#include "platform/a11y/xlib_init.h"
#include "platform/codepage.h"
#include "platform/wine/wine_helper.h"
#include "platform/wine/wine_programs.h"
#include "support/a11y_bus.h"
#include "support/charging/win32/wine_rig.h"
#include "support/figures.h"

#include <X11/keysym.h>

#include "hook/press_timing.h"

using namespace varnok;
using bench::Clock;
using bench::Sleep;

namespace {

pid_t ChildWatcher(pid_t parent) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::isdigit(static_cast<unsigned char>(n[0]))) continue;
    std::string name;
    if (!platform::wine::IsWineProcess(std::stoi(n), nullptr, &name) || name != "varnok-winwatch.exe") continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      return std::stoi(n);
  }
  return 0;
}

// Nanoseconds a task has run (the first field of its schedstat: finer than
// the clock ticks of stat).
uint64_t RunNs(const std::filesystem::path& task) {
  std::ifstream f(task / "schedstat");
  uint64_t ns = 0;
  f >> ns;
  return ns;
}

// Run time of a process's threads, by thread name.
std::map<std::string, uint64_t> ThreadsNs(pid_t pid) {
  std::map<std::string, uint64_t> out;
  std::error_code ec;
  if (pid <= 0) return out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out[name] += RunNs(e.path());
  }
  return out;
}

uint64_t Sum(const std::map<std::string, uint64_t>& m) {
  uint64_t s = 0;
  for (const auto& [name, ns] : m) s += ns;
  return s;
}

struct CpuSample {
  std::map<std::string, uint64_t> program;
  uint64_t watcher = 0, server = 0;
};
CpuSample Sample(pid_t program, pid_t watcher, pid_t server) {
  return {ThreadsNs(program), Sum(ThreadsNs(watcher)), Sum(ThreadsNs(server))};
}

// Per cent of a core between two samples.
struct CpuShare {
  double hook = 0, wine = 0, gdbus = 0, monitor = 0, watcher = 0, together = 0, program = 0, server = 0;
};
CpuShare Share(const CpuSample& a, const CpuSample& b, Clock::duration wall) {
  const double ns = std::chrono::duration<double, std::nano>(wall).count() / 100.0;
  auto thread = [&](const char* name) {
    const auto ia = a.program.find(name), ib = b.program.find(name);
    return ib == b.program.end() ? 0.0 : (ib->second - (ia == a.program.end() ? 0 : ia->second)) / ns;
  };
  CpuShare s;
  s.hook = thread("varnok-hook");
  s.wine = thread("varnok-wine");
  s.gdbus = thread("gdbus");
  s.monitor = s.hook + s.wine + s.gdbus;
  s.watcher = (b.watcher - a.watcher) / ns;
  s.together = s.monitor + s.watcher;
  s.program = (Sum(b.program) - Sum(a.program)) / ns;
  s.server = (b.server - a.server) / ns;
  return s;
}

// The wineserver of a prefix: the one whose working folder is the prefix.
pid_t PrefixServer(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path want = std::filesystem::canonical(prefix, ec);
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::isdigit(static_cast<unsigned char>(n[0]))) continue;
    if (!std::filesystem::read_symlink(e.path() / "exe", ec).filename().string().starts_with("wineserver")) continue;
    // The server works in its folder server-<device>-<inode of the prefix>
    // (hexadecimal).
    const std::filesystem::path cwd = std::filesystem::read_symlink(e.path() / "cwd", ec);
    struct stat st {};
    if (ec || ::stat(want.c_str(), &st) != 0) continue;
    char tail[40];
    std::snprintf(tail, sizeof tail, "-%llx", static_cast<unsigned long long>(st.st_ino));
    if (cwd.filename().string().ends_with(tail)) return std::stoi(n);
  }
  return 0;
}

std::string RunLog(const e2e::Desktop& desk) {
  std::string text;
  platform::FromCodePage(test::ReadFile(desk.WorkDir() + "/Log/RidoZERA.log"), text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 50, seconds = 10, rounds = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--presses")) presses = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  platform::a11y::InitXlibThreads();
  std::string why;
  if (!test::WineAvailable(&why)) return std::fprintf(stderr, "wine_hook_bench: %s\n", why.c_str()), 1;
  e2e::Desktop desk;
  if (!desk.Start()) return std::fprintf(stderr, "wine_hook_bench: %s\n", desk.error().c_str()), 1;
  test::AccessibilityBus bus;
  if (!bus.Start()) return std::fprintf(stderr, "wine_hook_bench: %s\n", bus.error().c_str()), 1;
  test::WinePrefix prefix;
  if (!prefix.Make(&why)) return std::fprintf(stderr, "wine_hook_bench: %s\n", why.c_str()), 1;
  if (!desk.StartHelper({"openbox"}, "openbox")) return std::fprintf(stderr, "wine_hook_bench: no openbox\n"), 1;
  e2e::Child charging;
  charging.Start({"wine", WINE_CHARGING_EXE, "--at", "700,300"}, desk.WorkDir(), desk.LogPath("charging"));
  if (!test::PollUntil([&] { return !desk.Windows(charging.pid()).empty(); }, 20000))
    return std::fprintf(stderr, "wine_hook_bench: the charging program did not come up\n"), 1;

  // The controls, from a watcher of the bench's own, ended before measuring.
  platform::wine::WineControl charge, amount, query;
  {
    platform::wine::WineHelper lister;
    if (!lister.Start(platform::wine::FindWineLoader(), WINE_WATCHER_EXE, prefix.path(), 20000, &why,
                      std::getenv("TMPDIR")))
      return std::fprintf(stderr, "wine_hook_bench: %s\n", why.c_str()), 1;
    auto answer = lister.Request("LIST", 5000, nullptr);
    for (const std::string& line : answer.value_or(std::vector<std::string>{}))
      if (auto c = platform::wine::ParseControlLine(line)) {
        if (c->id == 101) charge = *c;
        if (c->id == 201) amount = *c;
        if (c->id == 103) query = *c;
      }
  }
  if (!charge.width || !amount.width || !query.width)
    return std::fprintf(stderr, "wine_hook_bench: the charging program's controls were not found\n"), 1;

  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK", {{"Edit0", "201"}, {"ButtonID0", "101"}, {"Button0", "收费"}}}});
  if (!desk.StartTarget() || !desk.StartVarnok())
    return std::fprintf(stderr, "wine_hook_bench: the program did not start (%s)\n", desk.LogPath("varnok").c_str()),
           1;
  if (!test::PollUntil([&] { return RunLog(desk).find("的监视程序已启动") != std::string::npos; }, 20000))
    return std::fprintf(stderr, "wine_hook_bench: no watcher in the prefix\n%s", RunLog(desk).c_str()), 1;
  std::printf("== Win32 charging program under Wine (%s)\n", prefix.path().c_str());

  Display* d = XOpenDisplay(desk.display().c_str());
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  bench::TypeAmount(d, {amount.x + amount.width / 2, amount.y + amount.height / 2});
  bench::PressPlan plan;
  plan.at = [&](int) { return bench::Point{charge.x + charge.width / 2, charge.y + charge.height / 2}; };
  // With a window manager the dialog comes in a new frame each time (the
  // window mapped is its frame), and it takes the focus when it shows.
  plan.newFrameEachTime = true;
  const bench::PressTimes times = bench::TimePresses(d, presses, plan);
  if (!times.closed) return std::fprintf(stderr, "wine_hook_bench: the dialog stays\n"), 1;
  bench::PrintPressTimes("收费", times, 30, 50);

  const pid_t program = desk.Varnok().pid();
  const pid_t watcher = ChildWatcher(program);
  const pid_t server = PrefixServer(prefix.path());
  // Nobody at the counter first.
  {
    const CpuSample a = Sample(program, watcher, server);
    const auto i0 = Clock::now();
    Sleep(seconds * 500);
    const CpuShare s = Share(a, Sample(program, watcher, server), Clock::now() - i0);
    std::printf("idle for %d s: program's monitor threads %.3f %%, watcher %.3f %% of a core (wineserver %.3f %%)\n",
                seconds / 2, s.monitor, s.watcher, s.server);
  }
  int tx = 0, ty = 0, tw = 0, th = 0;
  desk.Geometry(desk.TargetWindow(), tx, ty, tw, th);
  int keys = 0, clicks = 0;
  std::vector<CpuShare> shares;
  for (int r = 0; r < rounds; ++r) {
    const CpuSample a = Sample(program, watcher, server);
    const auto w0 = Clock::now();
    // Clicks on the text window and on the Win32 program's unwatched 查询.
    bench::WorkElsewhere(d, {tx + tw / 2, ty + th / 2}, {query.x + query.width / 2, query.y + query.height / 2},
                         seconds, [&] { desk.FocusTarget(); }, keys, clicks);
    shares.push_back(Share(a, Sample(program, watcher, server), Clock::now() - w0));
  }
  auto figure = [&](const char* what, double CpuShare::*field) {
    std::vector<double> v;
    for (const CpuShare& s : shares) v.push_back(s.*field);
    const bench::Figures f = bench::Summarise(v);
    std::printf("  %-34s median %.3f %%, p90 %.3f %%\n", what, f.median, f.p90);
  };
  std::printf("while typing (%d keys) and clicking elsewhere (%d clicks), %d rounds of %d s (watcher process %d),\n"
              "CPU of a core per round:\n",
              keys, clicks, rounds, seconds, watcher);
  figure("program's monitor threads", &CpuShare::monitor);
  figure("  of it varnok-hook", &CpuShare::hook);
  figure("  of it varnok-wine", &CpuShare::wine);
  figure("  of it gdbus", &CpuShare::gdbus);
  figure("watcher in the prefix", &CpuShare::watcher);
  figure("together (target: under 0.5 %)", &CpuShare::together);
  figure("the whole program (not counted)", &CpuShare::program);
  figure("the prefix's wineserver (not counted)", &CpuShare::server);
  XCloseDisplay(d);
  return 0;
}

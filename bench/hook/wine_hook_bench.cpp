// wine_hook_bench [--presses N] [--seconds S]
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
//      Win32 program's unwatched 查询, for S seconds (target: under 0.5 % of
//      a core together).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

#include "hook/x_input.h"

using namespace varnok;
using Clock = std::chrono::steady_clock;
using bench::Button;
using bench::Key;
using bench::MoveTo;
using bench::WaitMap;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

std::string RunLog(const e2e::Desktop& desk) {
  std::string text;
  platform::FromCodePage(test::ReadFile(desk.WorkDir() + "/Log/RidoZERA.log"), text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 50, seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--presses")) presses = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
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
  if (!e2e::WaitUntil([&] { return !desk.Windows(charging.pid()).empty(); }, 20000))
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
  if (!e2e::WaitUntil([&] { return RunLog(desk).find("的监视程序已启动") != std::string::npos; }, 20000))
    return std::fprintf(stderr, "wine_hook_bench: no watcher in the prefix\n%s", RunLog(desk).c_str()), 1;
  std::printf("== Win32 charging program under Wine (%s)\n", prefix.path().c_str());

  Display* d = XOpenDisplay(desk.display().c_str());
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  MoveTo(d, amount.x + amount.width / 2, amount.y + amount.height / 2);
  Button(d, true);
  Button(d, false);
  Sleep(200);
  for (KeySym ks : {XK_1, XK_2, XK_period, XK_5, XK_0}) Key(d, ks);
  Sleep(200);

  std::vector<double> shown;
  Window dialog = 0;
  int missed = 0;
  const int cx = charge.x + charge.width / 2, cy = charge.y + charge.height / 2;
  for (int i = 0; i < presses; ++i) {
    MoveTo(d, cx, cy);
    Sleep(20);
    Button(d, true);
    Sleep(40);
    while (XPending(d)) {  // nothing stale
      XEvent e;
      XNextEvent(d, &e);
    }
    Button(d, false);
    const auto t0 = Clock::now();
    // With a window manager the dialog comes in a new frame each time.
    const Window w = WaitMap(d, MapNotify, 0, 3000);
    if (!w) {
      ++missed;
      continue;
    }
    shown.push_back(Ms(Clock::now() - t0));
    dialog = w;
    Sleep(30);
    // Escape closes the dialog (it takes the focus when it shows). With a
    // window manager the window mapped is its frame.
    Key(d, XK_Escape);
    if (!WaitMap(d, UnmapNotify, dialog, 3000)) return std::fprintf(stderr, "wine_hook_bench: the dialog stays\n"), 1;
    Sleep(60);
  }
  const bench::Figures f = bench::Summarise(shown);
  std::printf("release on 收费 -> deduction dialog mapped, %zu presses (%d missed):\n", f.n, missed);
  std::printf("  median %.1f ms, p90 %.1f ms, worst %.1f ms   (target: median 30 ms, p90 50 ms)\n", f.median, f.p90,
              shown.empty() ? 0.0 : *std::max_element(shown.begin(), shown.end()));

  const pid_t program = desk.Varnok().pid();
  const pid_t watcher = ChildWatcher(program);
  const std::vector<std::string> names = {"varnok-hook", "varnok-wine", "gdbus"};
  const std::string watcherStat = "/proc/" + std::to_string(watcher) + "/stat";
  // Nobody at the counter first.
  {
    const double v0 = bench::ThreadCpu(program, names), h0 = bench::StatCpu(watcherStat);
    const auto i0 = Clock::now();
    Sleep(seconds * 500);
    const double wall = std::chrono::duration<double>(Clock::now() - i0).count();
    std::printf("idle for %.0f s: program's monitor threads %.3f %%, watcher %.3f %% of a core\n", wall,
                100.0 * (bench::ThreadCpu(program, names) - v0) / wall, 100.0 * (bench::StatCpu(watcherStat) - h0) / wall);
  }
  int tx = 0, ty = 0, tw = 0, th = 0;
  desk.Geometry(desk.TargetWindow(), tx, ty, tw, th);
  const double varnok0 = bench::ThreadCpu(program, names), watcher0 = bench::StatCpu(watcherStat);
  const double wine0 = bench::ThreadCpu(program, {"varnok-wine"});
  const auto w0 = Clock::now();
  int keys = 0, clicks = 0;
  const KeySym text[] = {XK_a, XK_b, XK_c, XK_1, XK_2, XK_space, XK_d, XK_e, XK_Return};
  while (Clock::now() - w0 < std::chrono::seconds(seconds)) {
    // About 8 keys a second into the text window and a click every second,
    // on the text window or the Win32 program's unwatched 查询.
    if (clicks % 2 == 0)
      MoveTo(d, tx + tw / 2, ty + th / 2);
    else
      MoveTo(d, query.x + query.width / 2, query.y + query.height / 2);
    Button(d, true);
    Sleep(60);
    Button(d, false);
    ++clicks;
    desk.FocusTarget();
    for (int k = 0; k < 8; ++k) {
      Key(d, text[keys++ % (sizeof text / sizeof text[0])]);
      Sleep(120);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  const double varnokCpu = bench::ThreadCpu(program, names) - varnok0, watcherCpu = bench::StatCpu(watcherStat) - watcher0;
  const double wineCpu = bench::ThreadCpu(program, {"varnok-wine"}) - wine0;
  std::printf("while typing (%d keys) and clicking elsewhere (%d clicks) for %.0f s (watcher process %d):\n", keys,
              clicks, wall, watcher);
  std::printf("  program's monitor threads %.3f %% (of it the Wine thread %.3f %%), watcher %.3f %%,\n"
              "  together %.3f %% of a core   (target: under 0.5 %%)\n",
              100.0 * varnokCpu / wall, 100.0 * wineCpu / wall, 100.0 * watcherCpu / wall,
              100.0 * (varnokCpu + watcherCpu) / wall);
  XCloseDisplay(d);
  return 0;
}

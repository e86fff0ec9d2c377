// hook_bench [--presses N] [--seconds S] [--toolkits gtk3,qt6]
//
// The charging-program monitor through its real parts: the real program
// with the real libKeyHook.so, a charging program (per toolkit: flat = the
// GTK one of tools/charging, gtk3, gtk4, qt5, qt6 = those with tab pages and
// group boxes of tests/support/charging), a private X server (Xvfb) with
// the accessibility bus. Prints beside the targets, per toolkit:
//   1. from the release of the mouse button on the watched button (sent
//      through XTest by this process) to the deduction dialog's MapNotify
//      (its amount is set before it is shown): median, 90th percentile and
//      worst over N presses (target: median 30 ms, p90 50 ms);
//   2. the CPU of the monitor's threads in the program (the watcher thread
//      and GLib's D-Bus thread) while the operator types into another
//      program and clicks elsewhere, for S seconds (target: under 0.5 % of
//      a core).
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "support/a11y_bus.h"
#include "support/charging/charging_programs.h"
#include "press_timing.h"
#include "support/figures.h"

#include <X11/keysym.h>

using namespace varnok;
using bench::Clock;
using bench::WorkElsewhere;
using bench::Sleep;
using bench::ThreadCpu;
using platform::ForeignControl;

namespace {

// The charging program of a toolkit, its watched button, the button's
// amount field and an unwatched button to click elsewhere.
struct Program {
  std::vector<std::string> argv;
  std::string watched, other;
  size_t field;  // among the text fields, in tree order
};

Program ProgramOf(const std::string& toolkit) {
  if (toolkit == "flat") return {{CHARGING_PATH, "--at", "700,300"}, "收费", "押金", 0};
  for (const test::ChargingToolkit& t : test::ChargingToolkits()) {
    std::string name = t.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != toolkit) continue;
    std::vector<std::string> argv = t.argv;
    for (std::string& a : argv)
      if (a == "40,40") a = "700,300";
    // The second group box of the first tab page.
    return {argv, "药费", "查询", 1};
  }
  return {};
}

int RunOne(const std::string& toolkit, int presses, int seconds) {
  const Program prog = ProgramOf(toolkit);
  if (prog.argv.empty()) return std::fprintf(stderr, "hook_bench: no toolkit %s\n", toolkit.c_str()), 2;
  e2e::Desktop desk;
  if (!desk.Start()) return std::fprintf(stderr, "hook_bench: %s\n", desk.error().c_str()), 1;
  test::AccessibilityBus bus;
  if (!bus.Start()) return std::fprintf(stderr, "hook_bench: %s\n", bus.error().c_str()), 1;
  if (!test::TurnOnAccessibilityForCharging())
    return std::fprintf(stderr, "hook_bench: no accessibility for the charging program\n"), 1;
  test::Background charging;
  charging.Start(prog.argv);
  std::vector<ForeignControl> controls;
  const ForeignControl *charge = nullptr, *amount = nullptr, *other = nullptr;
  for (int i = 0; i < 200 && !(charge && amount && other); ++i) {
    Sleep(50);
    platform::a11y::AtspiForeignControls lister;
    controls = lister.ListControls(charging.pid());
    charge = amount = other = nullptr;
    size_t fields = 0;
    for (const ForeignControl& c : controls) {
      if (c.role == 43 && c.text == prog.watched) charge = &c;
      if (c.role == 43 && c.text == prog.other) other = &c;
      if ((c.role == 61 || c.role == 79) && fields++ == prog.field) amount = &c;
    }
  }
  if (!charge || !amount || !other) return std::fprintf(stderr, "hook_bench: the charging program did not come up\n"), 1;
  // Varnok itself is not on the bus, as at a counter.
  unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  desk.WriteIni({{"AUTOINPUT", {{"USEHOOK", "true"}, {"AutoHook", "1"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
                 {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}},
                 {"HOOK",
                  {{"Edit0", std::to_string(amount->id)},
                   {"ButtonID0", std::to_string(charge->id)},
                   {"Button0", prog.watched}}}});
  if (!desk.StartTarget() || !desk.StartVarnok())
    return std::fprintf(stderr, "hook_bench: the program did not start (%s)\n", desk.LogPath("varnok").c_str()), 1;
  Sleep(1500);
  std::printf("== %s charging program (%s)\n", toolkit.c_str(),
              toolkit == "flat" ? "boxes in a window" : "a button in a group box on a tab page");

  Display* d = XOpenDisplay(desk.display().c_str());
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  const int cx = charge->x + charge->width / 2, cy = charge->y + charge->height / 2;
  bench::TypeAmount(d, {amount->x + amount->width / 2, amount->y + amount->height / 2});
  bench::PressPlan plan;
  plan.at = [&](int) { return bench::Point{cx, cy}; };
  // Escape closes the dialog (it has the focus).
  plan.focusDialog = [&](Window dialog) { desk.Focus(std::to_string(dialog)); };
  const bench::PressTimes times = bench::TimePresses(d, presses, plan);
  if (!times.closed) return std::fprintf(stderr, "hook_bench: the dialog did not close\n"), 1;
  bench::PrintPressTimes(prog.watched, times, 30, 50);

  // Typing into another program and clicking elsewhere: the text window
  // and the charging program's unwatched "押金".
  const pid_t program = desk.Varnok().pid();
  const std::vector<std::string> names = {"varnok-hook", "gdbus"};
  int tx = 0, ty = 0, tw = 0, th = 0;
  desk.Geometry(desk.TargetWindow(), tx, ty, tw, th);
  const double cpu0 = ThreadCpu(program, names);
  const auto w0 = Clock::now();
  int keys = 0, clicks = 0;
  WorkElsewhere(d, {tx + tw / 2, ty + th / 2}, {other->x + other->width / 2, other->y + other->height / 2}, seconds,
                [&] { desk.FocusTarget(); }, keys, clicks);
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  const double cpu = ThreadCpu(program, names) - cpu0;
  std::printf("monitor threads while typing (%d keys) and clicking elsewhere (%d clicks) for %.0f s:\n", keys, clicks,
              wall);
  std::printf("  %.3f %% of a core (%.0f ms CPU)   (target: under 0.5 %%)\n", 100.0 * cpu / wall, cpu * 1000);
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 100, seconds = 20;
  std::string toolkits = "gtk3,qt6";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--presses")) presses = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--toolkits")) toolkits = argv[i + 1];
  }
  platform::a11y::InitXlibThreads();
  int status = 0;
  std::istringstream list(toolkits);
  for (std::string t; std::getline(list, t, ',');)
    if (int r = RunOne(t, presses, seconds)) status = r;
  return status;
}

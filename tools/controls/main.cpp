// varnok-controls: lists the controls of the programs on the accessibility
// bus with their control ids and texts, so an administrator can fill
// section HOOK by hand.
//
//   varnok-controls [--pid PID] [--at X,Y]
//
// One line per control: id (decimal, as section HOOK takes it), process
// id, window index, the role indented by depth, the position on the screen,
// and the text in quotes. --at prints only the control at a screen point,
// with the id the listing gives it. Exits 1, saying why and what to do, when
// the program (or the window at the point) is not on the accessibility bus.
//
// Windows programs under Wine are looked into from inside their prefix by
// varnok-winwatch.exe: a control's id is its dialog control id, its role the
// window class, its window "wine".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "platform/wine/wine_controls.h"
#include "platform/wine/wine_press_watcher.h"
#include "platform/wine/wine_programs.h"
#include "varnok_version.h"

using varnok::platform::ForeignControl;

namespace {

void Print(const ForeignControl& c) {
  const std::string window =
      c.window == varnok::platform::wine::kWineWindowIndex ? std::string("wine") : std::to_string(c.window);
  std::printf("%10u  pid %-7d win %-2s %*s%-14s %5d,%-5d %4dx%-4d \"%s\"\n", c.id, c.pid, window.c_str(),
              2 * c.depth, "", c.roleName.c_str(), c.x, c.y, c.width, c.height, c.text.c_str());
}

// The watcher program for Wine programs: beside this one in the build
// tree, in the private folder once installed.
varnok::platform::wine::WineControls Wine() {
  return varnok::platform::wine::WineControls(varnok::platform::wine::FindWatcherExeForProgram(VARNOK_BIN_TO_LIB));
}

int WineList(int pid) {
  std::string why;
  auto all = Wine().List(pid, &why);
  if (!all) {
    std::fprintf(stderr, "varnok-controls: the controls of Wine program %d cannot be seen: %s\n", pid, why.c_str());
    return 1;
  }
  for (const ForeignControl& c : *all) Print(c);
  return 0;
}

int Usage(FILE* f, int code) {
  std::fputs("usage: varnok-controls [--pid PID] [--at X,Y] | --help | --version\n", f);
  return code;
}

std::string ProgramName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Why a program's controls cannot be seen, and what to do about it.
int NotOnBus(int pid) {
  const std::string name = ProgramName(pid);
  if (name.empty()) {
    std::fprintf(stderr, "varnok-controls: there is no process %d\n", pid);
    return 1;
  }
  std::fprintf(stderr,
               "varnok-controls: program %d (%s) is not on the accessibility bus, so its controls cannot be seen.\n"
               "  A GTK program is always on it. A Qt program joins it only when started with\n"
               "  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its environment (a Qt 5 program also needs the bus's\n"
               "  address on the screen, see the administrator's guide, section 9). A Wine program does not\n"
               "  join it. Start the program again with accessibility on.\n",
               pid, name.c_str());
  return 1;
}

bool OnBus(varnok::platform::a11y::AtspiForeignControls& controls, int pid) {
  const std::vector<int32_t> pids = controls.ProgramsOnBus();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

int main(int argc, char** argv) {
  int pid = 0;
  bool at = false;
  int x = 0, y = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pid") && i + 1 < argc) {
      pid = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) return Usage(stderr, 2);
      at = true;
    } else if (!std::strcmp(argv[i], "--help")) {
      return Usage(stdout, 0);
    } else if (!std::strcmp(argv[i], "--version")) {
      std::printf("varnok-controls %s\n", VARNOK_VERSION);
      return 0;
    } else {
      return Usage(stderr, 2);
    }
  }
  varnok::platform::a11y::InitXlibThreads();
  if (pid > 0 && !at && varnok::platform::wine::IsWineProcess(pid)) return WineList(pid);
  varnok::platform::a11y::AtspiForeignControls controls;
  std::string why;
  if (!controls.Open(&why)) {
    std::fprintf(stderr, "varnok-controls: %s\n", why.c_str());
    return 1;
  }
  if (at) {
    auto c = controls.ControlAt(x, y);
    if (!c) {
      const int owner = controls.ProgramAt(x, y);
      if (owner > 0 && varnok::platform::wine::IsWineProcess(owner)) {
        std::string whyNot;
        auto w = Wine().At(owner, x, y, &whyNot);
        if (!w) {
          std::fprintf(stderr, "varnok-controls: no control of Wine program %d at %d,%d: %s\n", owner, x, y,
                       whyNot.c_str());
          return 1;
        }
        Print(*w);
        return 0;
      }
      if (owner > 0 && !OnBus(controls, owner)) return NotOnBus(owner);
      if (!controls.Problem().empty() && owner > 0)
        std::fprintf(stderr, "varnok-controls: program %d (%s) did not answer on the accessibility bus in time\n",
                     owner, ProgramName(owner).c_str());
      else
        std::fprintf(stderr, "varnok-controls: no control of a program on the accessibility bus at %d,%d\n", x, y);
      return 1;
    }
    Print(*c);
    return 0;
  }
  if (pid > 0 && !OnBus(controls, pid)) return NotOnBus(pid);
  std::vector<ForeignControl> all = controls.ListControls(pid);
  if (pid == 0) {
    // And the Wine programs of this display.
    const char* display = std::getenv("DISPLAY");
    for (const auto& p : varnok::platform::wine::FindWinePrograms(display ? display : "")) {
      std::string whyNot;
      if (auto w = Wine().List(p.pid, &whyNot)) all.insert(all.end(), w->begin(), w->end());
    }
  }
  if (all.empty()) {
    if (pid > 0)
      std::fprintf(stderr, "varnok-controls: program %d (%s) did not answer on the accessibility bus in time\n", pid,
                   ProgramName(pid).c_str());
    else
      std::fputs("varnok-controls: no program with a window is on the accessibility bus\n", stderr);
    return 1;
  }
  for (const ForeignControl& c : all) Print(c);
  return 0;
}

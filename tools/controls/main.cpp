// varnok-controls: lists the controls of the programs on the accessibility
// bus with their control ids and texts, so an administrator can fill
// section HOOK by hand.
//
//   varnok-controls [--pid PID] [--at X,Y]
//
// One line per control: id (decimal, as section HOOK takes it), process
// id, window index, the role indented by depth, the position on the screen,
// and the text in quotes. --at prints only the control at a screen point.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/xlib_init.h"
#include "varnok_version.h"

using varnok::platform::ForeignControl;

namespace {

void Print(const ForeignControl& c) {
  std::printf("%10u  pid %-7d win %-2d %*s%-14s %5d,%-5d %4dx%-4d \"%s\"\n", c.id, c.pid, c.window, 2 * c.depth,
              "", c.roleName.c_str(), c.x, c.y, c.width, c.height, c.text.c_str());
}

int Usage(FILE* f, int code) {
  std::fputs("usage: varnok-controls [--pid PID] [--at X,Y] | --help | --version\n", f);
  return code;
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
  varnok::platform::a11y::AtspiForeignControls controls;
  std::string why;
  if (!controls.Open(&why)) {
    std::fprintf(stderr, "varnok-controls: %s\n", why.c_str());
    return 1;
  }
  if (at) {
    auto c = controls.ControlAt(x, y);
    if (!c) {
      std::fprintf(stderr, "varnok-controls: no control at %d,%d%s%s\n", x, y,
                   controls.Problem().empty() ? "" : ": ", controls.Problem().c_str());
      return 1;
    }
    Print(*c);
    return 0;
  }
  for (const ForeignControl& c : controls.ListControls(pid)) Print(c);
  return 0;
}

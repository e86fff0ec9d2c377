#pragma once
// What the monitor benches share: input sent through XTest, waiting for a
// top-level window to be mapped or unmapped, and the CPU of processes and
// of named threads, from /proc.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/select.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varnok::bench {

inline void MoveTo(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}
inline void Button(Display* d, bool down) {
  XTestFakeButtonEvent(d, 1, down, CurrentTime);
  XFlush(d);
}
inline void Key(Display* d, KeySym ks) {
  const KeyCode kc = XKeysymToKeycode(d, ks);
  XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, False, CurrentTime);
  XFlush(d);
}

// Waits for a map (which 0: of any window) or an unmap of a top-level
// window (SubstructureNotify on the root selected); 0 on time-out.
inline Window WaitMap(Display* d, int type, Window which, int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  const int fd = ConnectionNumber(d);
  while (Clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && type == MapNotify && (which == 0 || e.xmap.window == which)) return e.xmap.window;
      if (e.type == UnmapNotify && type == UnmapNotify && e.xunmap.window == which) return which;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 10000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  return 0;
}

// utime + stime of a /proc/.../stat file, in seconds.
inline double StatCpu(const std::filesystem::path& stat) {
  std::ifstream f(stat);
  std::string line;
  std::getline(f, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of the process's threads with these names.
inline double ThreadCpu(pid_t pid, const std::vector<std::string>& names) {
  double s = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (std::find(names.begin(), names.end(), name) != names.end()) s += StatCpu(e.path() / "stat");
  }
  return s;
}

}  // namespace varnok::bench

#pragma once
// What the typing benches share: a process's CPU time to the nanosecond
// (the scheduler's own account of every thread), percentiles, and the Qt
// line edit typed into.
#include <dirent.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/input_method.h"
#include "support/poll_until.h"
#include "support/run_program.h"
#include "support/session_bus.h"
#include "support/xvfb.h"

namespace varnok::bench {

// CPU time of every thread of process `pid`, in ms.
inline double ProcessCpuMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
      double run = 0;
      if (in >> run) ns += run;
    }
    closedir(d);
  }
  return ns / 1e6;
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Whether `f` holds within `ms`, asked every 2 ms.
inline bool WaitFor(const std::function<bool()>& f, int ms) { return test::PollUntil(f, ms, 2); }

// The lines of file `path`.
inline std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `count` identifiers of `length` characters from `pool`, all different
// within one, drawn from `seed` on.
inline std::vector<std::string> Identifiers(const std::string& pool, std::size_t length, int count, unsigned seed) {
  std::vector<std::string> ids;
  unsigned state = seed;
  for (int i = 0; i < count; ++i) {
    std::string chars = pool;
    for (std::size_t j = chars.size() - 1; j > 0; --j) {
      state = state * 1103515245u + 12345u;
      std::swap(chars[j], chars[(state >> 8) % (j + 1)]);
    }
    ids.push_back(chars.substr(0, length));
  }
  return ids;
}

// The value of option `name` (as in "--cards 20"), else `fallback`.
inline int IntOption(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], name)) return std::atoi(argv[i + 1]);
  return fallback;
}

// Starts the private X server and makes it this process's DISPLAY; false
// (said on stderr) when it does not start.
inline bool StartDisplay(test::Xvfb& xvfb) {
  if (!xvfb.Start()) {
    std::fprintf(stderr, "%s\n", xvfb.error().c_str());
    return false;
  }
  xvfb.Export();
  return true;
}

// Starts the Qt line edit of the typing target (each Enter appends a line to
// `lines`); its window id, empty when it did not come up.
inline std::string StartLineEdit(const std::string& program, const std::string& lines, test::ChildProcess& target) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  target.Start({program, "--line", "--out", lines}, fds[1]);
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

// Starts fcitx5 with pinyin active on the session bus, its settings below
// `configHome` (which becomes XDG_CONFIG_HOME), and makes the Qt programs
// started later use it; false when it does not serve them (its modules'
// object on the bus and its XIM server on `display`) within 20 s.
inline bool StartFcitx5(const std::filesystem::path& configHome, const std::string& display,
                        test::ChildProcess& ime) {
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  test::WriteFcitx5PinyinConfig(configHome);
  setenv("QT_IM_MODULE", "fcitx", 1);
  setenv("XMODIFIERS", "@im=fcitx", 1);
  if (!ime.Start({"fcitx5", "--replace", "--keep"})) return false;
  return test::PollUntil(test::Fcitx5ServesModules, 20000) &&
         test::PollUntil([&] { return test::XimServerUp(display, "fcitx"); }, 20000);
}

}  // namespace varnok::bench

#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/child_process.h"
#include "support/run_program.h"

// After the standard headers: Xlib defines macros with common names.
#include <X11/Xlib.h>

namespace varnok::test {

bool Xvfb::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    setpgid(0, 0);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return false;
  }
  // Xvfb writes the display number once it accepts clients.
  const std::string number = ReadFirstLine(fds[0], 20000);
  if (number.empty()) {
    error_ = "Xvfb did not start (is the xvfb package installed?)";
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void Xvfb::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

bool Xvfb::SelectionOwned(const std::string& selection) const {
  if (display_.empty()) return false;
  ::Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != 0;
  XCloseDisplay(d);
  return owned;
}

void Xvfb::Export() const { setenv("DISPLAY", display_.c_str(), 1); }

bool XvfbEnvironment::Start() {
  if (started_) return error_.empty();
  started_ = true;
  if (!xvfb_.Start(width_, height_)) {
    error_ = xvfb_.error();
    return false;
  }
  xvfb_.Export();
  if (session_.privateHome) UseHome();
  if (session_.sessionBus && !bus_.Start()) {
    error_ = bus_.error();
    return false;
  }
  return true;
}

void XvfbEnvironment::UseHome() {
  const TempDir& home = home_.emplace();
  for (const char* sub : {"config", "cache", "data", "runtime"}) std::filesystem::create_directories(home / sub);
  chmod((home / "runtime").c_str(), 0700);  // as the XDG rules ask of it
  setenv("HOME", home.str().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
}

void XvfbEnvironment::TearDown() {
  while (!users_.empty()) users_.pop_back();
  bus_.Stop();
  xvfb_.Stop();
}

XvfbEnvironment* AddXvfbEnvironment(int width, int height, XSession session) {
  auto* env = new XvfbEnvironment(width, height, session);
  ::testing::AddGlobalTestEnvironment(env);
  return env;
}

int RunWithDisplay(const std::string& display, const std::string& command, std::string* out) {
  return RunShell("DISPLAY=" + display + " " + command, out);
}

}  // namespace varnok::test

#include "support/a11y_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/poll_until.h"

namespace varnok::test {
namespace {

void StopGroup(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (PollUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 2000)) {
    pid = -1;
    return;
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

pid_t SpawnArgv(const std::vector<std::string>& argv, int outFd) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(outFd >= 0 ? outFd : devnull, 1);
    dup2(outFd >= 0 ? outFd : devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

bool AccessibilityBus::Start() {
  const std::string runtime = (dir_ / "runtime").string();
  mkdir(runtime.c_str(), 0700);
  mkdir((dir_ / "config").c_str(), 0700);
  mkdir((dir_ / "cache").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
  if (!bus_.Start()) {
    error_ = bus_.error();
    return false;
  }
  launcher_ = SpawnArgv({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, -1);
  if (PollUntil(
          [] {
            return std::system(
                       "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                       "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0;
          },
          5000))
    return true;
  error_ = "the accessibility bus did not come up (is at-spi2-core installed?)";
  Stop();
  return false;
}

void AccessibilityBus::Stop() {
  StopGroup(launcher_);
  bus_.Stop();
}

bool Background::Start(const std::vector<std::string>& argv, const std::string& logFile) {
  int fd = -1;
  if (!logFile.empty()) fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pid_ = SpawnArgv(argv, fd);
  if (fd >= 0) close(fd);
  return pid_ > 0;
}

void Background::Stop() { StopGroup(pid_); }

}  // namespace varnok::test

#pragma once
// A private session bus with the accessibility bus on it, for tests that
// look into other programs' windows: dbus-daemon, then at-spi-bus-launcher,
// with the run-time, configuration and cache folders in a temporary folder
// (the accessibility switch is kept in dconf). Start points this process's
// environment (and so its children's) at them.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace varnok::test {

class AccessibilityBus {
 public:
  AccessibilityBus() = default;
  ~AccessibilityBus() { Stop(); }
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // DISPLAY must be set. False with the reason in error().
  bool Start();
  void Stop();
  const std::string& error() const { return error_; }
  const std::string& sessionAddress() const { return bus_.address(); }

 private:
  TempDir dir_;
  SessionBus bus_;
  pid_t launcher_ = -1;
  std::string error_;
};

// A background program in a process group of its own, its output going to
// `logFile` (or nowhere); stopped with SIGTERM, then SIGKILL.
class Background {
 public:
  Background() = default;
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool Start(const std::vector<std::string>& argv, const std::string& logFile = {});
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace varnok::test

#pragma once
// The controls of a Wine program for the control lister and the settings
// dialog's pick: a watcher (varnok-winwatch.exe) started for the question
// in the program's prefix lists them or finds the one at a point, with the
// ids the monitor gives them (platform/wine/wine_protocol.h). Takes about
// a second (the watcher's start under Wine): not for the window thread.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foreign_controls.h"

namespace varnok::platform::wine {

class WineControls {
 public:
  // `watcherExe`: varnok-winwatch.exe (FindWatcherExe).
  explicit WineControls(std::string watcherExe) : exe_(std::move(watcherExe)) {}

  // The controls of the windows of Wine program `pid`, each window's
  // top-level window first; nothing, with the reason, when they cannot be
  // had.
  std::optional<std::vector<ForeignControl>> List(pid_t pid, std::string* why);
  // The control at a screen point, in Wine program `pid`'s window there.
  std::optional<ForeignControl> At(pid_t pid, int x, int y, std::string* why);

 private:
  std::optional<std::vector<ForeignControl>> Ask(pid_t pid, const std::string& request, std::string* why);

  std::string exe_;
};

}  // namespace varnok::platform::wine

#pragma once
// The controls of a Wine program for the control lister and the settings
// dialog's pick: a watcher (varnok-winwatch.exe) started for the question
// in the program's prefix lists them or finds the one at a point, with the
// ids the monitor gives them (platform/wine/wine_protocol.h). Takes about
// a second (the watcher's start under Wine): not for the window thread.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreign_controls.h"
#include "platform/wine/wine_helper.h"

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

// The settings dialog's pick: the controls `other` (the accessibility bus)
// finds, and where it finds none, the control of a Wine program of this
// display at the point. The watchers start on a thread of their own when
// the object is made (the programs running then), so a pick only waits for
// an answer (milliseconds, at most half a second), never for a start.
class WineAwareControls final : public ForeignControls {
 public:
  WineAwareControls(ForeignControls* other, std::string watcherExe);
  ~WineAwareControls() override;

  std::optional<ForeignControl> ControlAt(int x, int y) override;
  std::string Problem() const override { return other_ ? other_->Problem() : std::string(); }
  std::optional<std::string> SiblingText(intptr_t handle, uint32_t controlId, size_t maxChars) override {
    return other_ ? other_->SiblingText(handle, controlId, maxChars) : std::nullopt;
  }
  // How many prefixes are watched so far.
  size_t Watching() const;

 private:
  // Shared with the thread that starts the watchers, which may still be
  // starting one when the dialog closes: it is not waited for.
  struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<WineHelper>> helpers;
    std::atomic<bool> stop{false};
  };
  ForeignControls* other_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace varnok::platform::wine

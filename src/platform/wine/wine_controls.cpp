#include "platform/wine/wine_controls.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/wine/wine_helper.h"
#include "platform/wine/wine_press_watcher.h"
#include "platform/wine/wine_programs.h"

namespace varnok::platform::wine {
namespace {

constexpr int kStartMs = 15000;
constexpr int kAnswerMs = 5000;
constexpr int kPickAnswerMs = 500;

// The controls of an answer whose window belongs to `pid` (any when 0).
std::vector<ForeignControl> ControlsOf(const std::vector<std::string>& answer, pid_t pid) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  std::vector<ForeignControl> out;
  for (const std::string& line : answer) {
    std::optional<WineControl> c = ParseControlLine(line);
    if (!c) continue;
    const int32_t owner = xcb_connection_has_error(x) ? 0 : PidOfXWindow(x, c->xWindow);
    if (pid != 0 && owner != pid) continue;
    out.push_back(ToForeignControl(*c, owner));
  }
  xcb_disconnect(x);
  return out;
}

}  // namespace

std::optional<std::vector<ForeignControl>> WineControls::Ask(pid_t pid, const std::string& request,
                                                            std::string* why) {
  std::string prefix, tmpdir;
  if (!IsWineProcess(pid, &prefix, nullptr, &tmpdir)) {
    if (why) *why = "not a Wine program";
    return std::nullopt;
  }
  if (exe_.empty()) {
    if (why) *why = "varnok-winwatch.exe was not found";
    return std::nullopt;
  }
  const std::string loader = FindWineLoader();
  if (loader.empty()) {
    if (why) *why = "Wine (wine) is not installed";
    return std::nullopt;
  }
  if (!PrefixExists(prefix)) {
    if (why) *why = "the Wine prefix " + prefix + " does not exist";
    return std::nullopt;
  }
  WineHelper helper;
  if (!helper.Start(loader, exe_, prefix, kStartMs, why, tmpdir)) return std::nullopt;
  std::optional<std::vector<std::string>> answer = helper.Request(request, kAnswerMs, nullptr);
  if (!answer) {
    if (why) *why = "the watcher in " + prefix + " did not answer";
    return std::nullopt;
  }
  return ControlsOf(*answer, pid);
}

std::optional<std::vector<ForeignControl>> WineControls::List(pid_t pid, std::string* why) {
  return Ask(pid, "LIST", why);
}

std::optional<ForeignControl> WineControls::At(pid_t pid, int x, int y, std::string* why) {
  std::optional<std::vector<ForeignControl>> found =
      Ask(pid, "AT " + std::to_string(x) + " " + std::to_string(y), why);
  if (found && !found->empty() && found->front().depth == 0) found->clear();  // the bare window
  if (!found || found->empty()) {
    if (found && why) *why = "no control of the program there";
    return std::nullopt;
  }
  return found->front();
}

WineAwareControls::WineAwareControls(ForeignControls* other, std::string watcherExe) : other_(other) {
  if (watcherExe.empty()) return;
  std::thread([state = state_, exe = std::move(watcherExe)] {
    const std::string loader = FindWineLoader();
    if (loader.empty()) return;
    const char* display = std::getenv("DISPLAY");
    std::vector<std::string> started;
    for (const WineProgram& p : FindWinePrograms(display ? display : "")) {
      if (state->stop) return;
      if (std::find(started.begin(), started.end(), p.prefix) != started.end() || !PrefixExists(p.prefix)) continue;
      started.push_back(p.prefix);
      auto helper = std::make_unique<WineHelper>();
      std::string why;
      if (!helper->Start(loader, exe, p.prefix, kStartMs, &why, p.tmpdir)) continue;
      // Only asked: its presses are not wanted here.
      if (!helper->Request("QUIET", kAnswerMs, nullptr)) continue;
      std::lock_guard lock(state->mutex);
      if (state->stop) return;
      state->helpers.push_back(std::move(helper));
    }
  }).detach();
}

WineAwareControls::~WineAwareControls() {
  state_->stop = true;
  std::lock_guard lock(state_->mutex);
  state_->helpers.clear();
}

size_t WineAwareControls::Watching() const {
  std::lock_guard lock(state_->mutex);
  return state_->helpers.size();
}

std::optional<ForeignControl> WineAwareControls::ControlAt(int x, int y) {
  if (other_)
    if (std::optional<ForeignControl> c = other_->ControlAt(x, y)) return c;
  std::lock_guard lock(state_->mutex);
  for (const auto& helper : state_->helpers) {
    std::optional<std::vector<std::string>> answer =
        helper->Request("AT " + std::to_string(x) + " " + std::to_string(y), kPickAnswerMs, nullptr);
    if (!answer) continue;
    for (const ForeignControl& c : ControlsOf(*answer, 0))
      if (c.depth > 0 && c.id != 0) return c;
  }
  return std::nullopt;
}

}  // namespace varnok::platform::wine

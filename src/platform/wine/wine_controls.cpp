#include "platform/wine/wine_controls.h"

#include <xcb/xcb.h>

#include "platform/wine/wine_helper.h"
#include "platform/wine/wine_press_watcher.h"
#include "platform/wine/wine_programs.h"

namespace varnok::platform::wine {
namespace {

constexpr int kStartMs = 15000;
constexpr int kAnswerMs = 5000;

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
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  std::vector<ForeignControl> out;
  for (const std::string& line : *answer) {
    std::optional<WineControl> c = ParseControlLine(line);
    if (!c) continue;
    const int32_t owner = xcb_connection_has_error(x) ? 0 : PidOfXWindow(x, c->xWindow);
    if (owner != pid) continue;
    out.push_back(ToForeignControl(*c, owner));
  }
  xcb_disconnect(x);
  return out;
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

}  // namespace varnok::platform::wine

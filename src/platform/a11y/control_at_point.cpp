// AtspiForeignControls: the control at a point of the screen, and whether a
// point still lies on the control found there.
#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/page_controls.h"
#include "platform/a11y/window_tree.h"

namespace varnok::platform::a11y {
namespace {

// The part of a hit's path that counts as the control pressed: in a web
// page the control the hit lies in; a button's label is part of the button.
void KeepOwner(std::vector<ControlPathStep>& path, std::vector<AccRef>& chain) {
  const size_t owner = PageControlLength(path);
  path.resize(owner);
  chain.resize(owner);
  if (path.size() > 1 && path.back().role == kRoleLabel &&
      (path[path.size() - 2].role == kRolePushButton || path[path.size() - 2].role == kRoleToggleButton)) {
    path.pop_back();
    chain.pop_back();
  }
}

}  // namespace

AccRef AtspiForeignControls::FrameAt(const AccRef& app, int32_t pid, int x, int y, const XTopWindow* top,
                                     std::pair<int, int>& origin, bool& active) {
  AccRef frame;
  active = false;
  for (const AccRef& f : bus_.Children(app)) {
    const std::pair<int, int> o = OriginOf(f, pid, top);
    if (!bus_.Contains(f, x - o.first, y - o.second).value_or(false)) continue;
    const uint64_t st = bus_.States(f).value_or(0);
    if (!AtspiClient::HasState(st, kStateShowing)) continue;
    const bool isActive = AtspiClient::HasState(st, kStateActive);
    if (frame.IsNull() || (isActive && !active)) {
      frame = f;
      origin = o;
      active = isActive;
    }
  }
  return frame;
}

std::optional<ForeignControl> AtspiForeignControls::ControlAt(int x, int y, bool wantExtents) {
  if (!Ready()) return std::nullopt;
  StartDeadline(lookMs_);
  const std::optional<XTopWindow> top = x_.TopAt(x, y);
  const int32_t topPid = top ? top->pid : 0;
  std::optional<ForeignControl> found;
  WindowTree tree(bus_);
  for (const AccRef& app : AppsOf(topPid)) {
    const int32_t pid = bus_.ProcessOf(app.bus).value_or(0);
    std::pair<int, int> origin;
    bool frameActive = false;
    const AccRef frame = FrameAt(app, pid, x, y, top ? &*top : nullptr, origin, frameActive);
    if (frame.IsNull()) continue;
    const std::optional<int32_t> window = bus_.IndexInParent(frame);
    if (!window) continue;
    // The innermost control there, and its path from its chain of parents:
    // the path the listing gives it too.
    tree.SetCheckHits(!WindowTree::TrustsHitTest(bus_.ToolkitOf(app.bus)));
    std::vector<AccRef> chain;
    std::optional<std::vector<ControlPathStep>> path = tree.PathAt(frame, x - origin.first, y - origin.second, &chain);
    // A look the time ran out on may have stopped at a box around the
    // control: nothing rather than another control's id.
    if (bus_.Late()) break;
    if (!path) continue;
    KeepOwner(*path, chain);
    found = Describe(chain.back(), *path, pid, *window, true, wantExtents ? &origin : nullptr);
    lastHit_ = {found->handle, chain.back(), origin};
    lastFound_ = {found->handle, std::move(chain), std::move(*path)};
    if (topPid > 0 || frameActive) break;
  }
  if (!found && !bus_.LastError().empty() && topPid > 0) problem_ = bus_.LastError();
  bus_.SetDeadline(std::nullopt);
  return found;
}

bool AtspiForeignControls::StillAt(const ForeignControl& c, int x, int y) {
  if (c.handle == 0 || lastHit_.handle != c.handle || !Ready()) return false;
  StartDeadline(lookMs_);
  const std::optional<XTopWindow> top = x_.TopAt(x, y);
  const AccRef& r = lastHit_.ref;
  const bool still = (!top || top->pid == c.pid) &&
                     bus_.Contains(r, x - lastHit_.origin.first, y - lastHit_.origin.second).value_or(false) &&
                     IsShowing(bus_, r);
  bus_.SetDeadline(std::nullopt);
  return still;
}

}  // namespace varnok::platform::a11y

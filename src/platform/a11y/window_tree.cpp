#include "platform/a11y/window_tree.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace varnok::platform::a11y {
namespace {

bool Holds(const AccRect& e, int x, int y) {
  return e.width > 0 && e.height > 0 && x >= e.x && y >= e.y && x - e.x < e.width && y - e.y < e.height;
}

}  // namespace

std::optional<std::vector<ControlPathStep>> WindowTree::PathTo(const AccRef& frame, const AccRef& r,
                                                               std::vector<AccRef>* chain) {
  // Up the parents to the frame, then down again through the lists of
  // children, which give the steps.
  std::vector<AccRef> up{r};
  while (!(up.back() == frame)) {
    if (up.size() > static_cast<size_t>(kMaxDepth)) return std::nullopt;
    const std::optional<AccRef> parent = bus_.Parent(up.back());
    if (!parent || parent->IsNull()) return std::nullopt;
    up.push_back(*parent);
  }
  const std::optional<uint32_t> frameRole = bus_.Role(frame);
  if (!frameRole) return std::nullopt;
  std::vector<ControlPathStep> steps{{*frameRole, 0}};
  std::vector<AccRef> refs{frame};
  for (size_t i = up.size() - 1; i-- > 0;) {
    const std::vector<AccRef> kids = bus_.Children(refs.back());
    const auto it = std::find(kids.begin(), kids.end(), up[i]);
    if (it == kids.end()) {
      if (i == 0) return std::nullopt;
      continue;  // not listed: no step
    }
    const std::optional<uint32_t> role = bus_.Role(up[i]);
    if (!role) return std::nullopt;
    steps.push_back({*role, static_cast<int32_t>(it - kids.begin())});
    refs.push_back(up[i]);
  }
  if (chain) *chain = std::move(refs);
  return steps;
}

bool IsShowing(AtspiClient& bus, const AccRef& r) {
  const uint64_t st = bus.States(r).value_or(0);
  if (AtspiClient::HasState(st, kStateShowing)) return true;
  if (!AtspiClient::HasState(st, kStateVisible)) return false;
  const std::optional<AccRect> e = bus.Extents(r);
  return e && e->width > 0 && e->height > 0 && e->x > INT32_MIN / 2 && e->y > INT32_MIN / 2;
}

AccRef WindowTree::ShowingChildAt(const std::vector<AccRef>& kids, int x, int y) {
  for (const AccRef& k : kids) {
    const std::optional<AccRect> e = bus_.Extents(k);
    if (e && Holds(*e, x, y) && IsShowing(bus_, k)) return k;
  }
  return {};
}

AccRef WindowTree::InnermostAt(const AccRef& frame, int x, int y) {
  AccRef cur = frame;
  std::set<std::string> seen{cur.bus + cur.path};
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    AccRef next;
    // The toolkit's answer counts when it holds the point itself: GTK 4's
    // can be an object of a hidden notebook page, or a button beside it.
    if (std::optional<AccRef> hit = bus_.AccessibleAtPoint(cur, x, y); hit && !hit->IsNull() && *hit != cur)
      if (const std::optional<AccRect> e = bus_.Extents(*hit); e && Holds(*e, x, y)) next = *hit;
    if (next.IsNull()) {
      // The toolkit's hit test stopped here: among the children, else below
      // a showing page tab that does not hold the point itself.
      const std::vector<AccRef> kids = bus_.Children(cur);
      next = ShowingChildAt(kids, x, y);
      for (size_t i = 0; i < kids.size() && next.IsNull(); ++i)
        if (bus_.Role(kids[i]) == kRolePageTab && IsShowing(bus_, kids[i])) next = ShowingChildAt(bus_.Children(kids[i]), x, y);
    }
    if (next.IsNull() || !seen.insert(next.bus + next.path).second) break;
    cur = next;
  }
  return cur;
}

void WindowTree::Walk(const AccRef& frame, const VisitFn& visit, bool onlyShowing) {
  struct Item {
    AccRef ref, parent;
    int position;
    std::vector<ControlPathStep> path;
  };
  std::vector<Item> stack;
  stack.push_back({frame, AccRef{}, 0, {}});
  size_t seen = 0;
  while (!stack.empty() && seen < kMaxNodes) {
    Item it = std::move(stack.back());
    stack.pop_back();
    ++seen;
    const std::optional<uint32_t> role = bus_.Role(it.ref);
    if (!role) return;  // gone or silent: the rest would fare no better
    if (onlyShowing && !it.path.empty() && !IsShowing(bus_, it.ref)) continue;
    const ControlPathStep step{*role, it.path.empty() ? 0 : it.position};
    it.path.push_back(step);
    if (!visit(it.ref, it.parent, it.path)) return;
    if (it.path.size() >= static_cast<size_t>(kMaxDepth)) continue;
    const std::vector<AccRef> kids = bus_.Children(it.ref);
    for (size_t k = kids.size(); k-- > 0;) stack.push_back({kids[k], it.ref, static_cast<int>(k), it.path});
  }
}

}  // namespace varnok::platform::a11y

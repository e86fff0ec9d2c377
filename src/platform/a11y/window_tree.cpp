#include "platform/a11y/window_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>

namespace varnok::platform::a11y {
namespace {

bool Holds(const AccRect& e, int x, int y) {
  return e.width > 0 && e.height > 0 && x >= e.x && y >= e.y && x - e.x < e.width && y - e.y < e.height;
}

}  // namespace

bool WindowTree::TrustsHitTest(const std::string& toolkit) {
  std::string t = toolkit;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t.rfind("gtk 3.", 0) == 0 || t.rfind("qt ", 0) == 0;
}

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

size_t WindowTree::ShowingChildAt(const std::vector<AccRef>& kids, int x, int y) {
  for (size_t i = 0; i < kids.size(); ++i) {
    const std::optional<AccRect> e = bus_.Extents(kids[i]);
    if (e && Holds(*e, x, y) && IsShowing(bus_, kids[i])) return i;
  }
  return kids.size();
}

std::optional<std::vector<ControlPathStep>> WindowTree::PathAt(const AccRef& frame, int x, int y,
                                                               std::vector<AccRef>* chainOut) {
  const std::optional<uint32_t> frameRole = bus_.Role(frame);
  if (!frameRole) return std::nullopt;
  std::vector<ControlPathStep> path{{*frameRole, 0}};
  std::vector<AccRef> chain{frame};
  std::set<std::string> seen{frame.bus + frame.path};
  // One step down, to `r` at `position` in its parent's list of children.
  auto step = [&](const AccRef& r, uint32_t role, size_t position) {
    if (!seen.insert(r.bus + r.path).second) return false;  // a toolkit answering in circles
    path.push_back({role, static_cast<int32_t>(position)});
    chain.push_back(r);
    return true;
  };
  auto child = [&](const std::vector<AccRef>& kids, size_t i) {
    const std::optional<uint32_t> role = bus_.Role(kids[i]);
    return role && step(kids[i], *role, i);
  };
  while (chain.size() < static_cast<size_t>(kMaxDepth)) {
    const AccRef cur = chain.back();
    AccRef hit;
    // The toolkit's answer counts when it holds the point itself: GTK 4's
    // can be an object of a hidden notebook page, or a button beside it.
    if (std::optional<AccRef> h = bus_.AccessibleAtPoint(cur, x, y); h && !h->IsNull() && *h != cur) {
      const std::optional<AccRect> e = checkHits_ ? bus_.Extents(*h) : std::nullopt;
      if (!checkHits_ || (e && Holds(*e, x, y))) hit = *h;
    }
    const std::vector<AccRef> kids = bus_.Children(cur);
    if (!hit.IsNull()) {
      if (const auto it = std::find(kids.begin(), kids.end(), hit); it != kids.end()) {
        if (!child(kids, static_cast<size_t>(it - kids.begin()))) break;
        continue;
      }
      // A descendant further down (Qt's hit test answers in one step): its
      // path from here, by its parents.
      std::vector<AccRef> below;
      if (std::optional<std::vector<ControlPathStep>> rest = PathTo(cur, hit, &below); rest && rest->size() > 1) {
        bool ok = true;
        for (size_t i = 1; i < rest->size() && ok; ++i) ok = step(below[i], (*rest)[i].role, (*rest)[i].index);
        if (!ok) break;
        continue;
      }
    }
    // The toolkit's hit test stopped here: among the children, else below a
    // showing page tab that does not hold the point itself.
    if (const size_t i = ShowingChildAt(kids, x, y); i < kids.size()) {
      if (!child(kids, i)) break;
      continue;
    }
    bool down = false;
    for (size_t i = 0; i < kids.size() && !down; ++i) {
      if (bus_.Role(kids[i]) != kRolePageTab || !IsShowing(bus_, kids[i])) continue;
      const std::vector<AccRef> page = bus_.Children(kids[i]);
      if (const size_t j = ShowingChildAt(page, x, y); j < page.size()) down = child(kids, i) && child(page, j);
    }
    if (!down) break;
  }
  if (chainOut) *chainOut = std::move(chain);
  return path;
}

void WindowTree::Walk(const AccRef& frame, const VisitFn& visit, bool onlyShowing) {
  const std::optional<uint32_t> role = bus_.Role(frame);
  if (!role) return;
  const std::vector<ControlPathStep> path{{*role, 0}};
  if (visit(frame, AccRef{}, path)) WalkBelow(frame, path, -1, visit, onlyShowing);
}

bool WindowTree::WalkBelow(const AccRef& root, const std::vector<ControlPathStep>& rootPath, int skip,
                           const VisitFn& visit, bool onlyShowing) {
  struct Item {
    AccRef ref, parent;
    int position;
    std::vector<ControlPathStep> path;  // the parent's
  };
  std::vector<Item> stack;
  auto pushChildren = [&](const AccRef& parent, const std::vector<ControlPathStep>& path, int leaveOut) {
    if (path.size() >= static_cast<size_t>(kMaxDepth)) return;
    const std::vector<AccRef> kids = bus_.Children(parent);
    for (size_t k = kids.size(); k-- > 0;)
      if (static_cast<int>(k) != leaveOut) stack.push_back({kids[k], parent, static_cast<int>(k), path});
  };
  pushChildren(root, rootPath, skip);
  size_t seen = 0;
  while (!stack.empty() && seen < kMaxNodes) {
    Item it = std::move(stack.back());
    stack.pop_back();
    ++seen;
    const std::optional<uint32_t> role = bus_.Role(it.ref);
    if (!role) return true;  // gone or silent: the rest would fare no better
    if (onlyShowing && !IsShowing(bus_, it.ref)) continue;
    it.path.push_back({*role, it.position});
    if (!visit(it.ref, it.parent, it.path)) return false;
    pushChildren(it.ref, it.path, -1);
  }
  return true;
}

}  // namespace varnok::platform::a11y

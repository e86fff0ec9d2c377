#pragma once
// A top-level window's accessibility tree as control ids see it
// (platform/control_id.h): the step of an object below its parent, the path
// of an object from its window, the innermost showing object under a point,
// and the walk of a window's objects.
//
// The tree is the one the objects' lists of children make; a step is an
// object's role and its position in its parent's list (toolkits' own
// IndexInParent is no help: GTK 3's scroll bars say -1, GTK 4's notebook
// pages all say 1). Every way of finding a control (the listing, the
// pointer, the keyboard focus, the settings dialog's pick) takes the
// control's path from here, so a control has one id however it was found:
// a control found by a hit test gets the path of its chain of parents,
// never of the steps the toolkit's hit test happened to take (Qt's answers a
// deep descendant in one step).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/a11y/atspi_client.h"
#include "platform/control_id.h"

namespace varnok::platform::a11y {

inline constexpr uint32_t kRoleLabel = 29;
inline constexpr uint32_t kRolePageTab = 37;
inline constexpr uint32_t kRolePushButton = 43;
inline constexpr uint32_t kRoleToggleButton = 62;

// Whether `r` is on the screen now: it has the showing state, or (GTK 4,
// which gives that state to top-level windows only) the visible state with
// extents of some size.
bool IsShowing(AtspiClient& bus, const AccRef& r);

class WindowTree {
 public:
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kMaxNodes = 5000;

  explicit WindowTree(AtspiClient& bus) : bus_(bus) {}

  // Whether the toolkit's hit test answers only showing objects that hold
  // the point (GTK 3's and Qt's do), so that its answers need no check.
  static bool TrustsHitTest(const std::string& toolkit);
  void SetCheckHits(bool check) { checkHits_ = check; }

  // The path of `r` from `frame`, from r's chain of parents; `chain` gets
  // the objects from frame down to r. A parent that its own parent does not
  // list among its children is no step (GTK 4's notebook lists each page's
  // contents, whose parent is an unlisted page object). Nothing when r does
  // not lie inside frame or a call failed.
  std::optional<std::vector<ControlPathStep>> PathTo(const AccRef& frame, const AccRef& r,
                                                     std::vector<AccRef>* chain = nullptr);

  // The path of the innermost showing object under the point inside
  // `frame` (in the coordinates the toolkit takes: the screen's, GTK 4's
  // window's); `chain` gets the objects from frame down to it. The
  // toolkit's hit test goes first; where it stops early, the showing
  // children whose extents hold the point are looked into, and below a page
  // tab its page (GTK 3's page tabs cover only the tab headers). A hit
  // further down than a child (Qt's) gets the path of its parents (PathTo).
  // Just the frame when nothing inside holds the point.
  std::optional<std::vector<ControlPathStep>> PathAt(const AccRef& frame, int x, int y,
                                                     std::vector<AccRef>* chain = nullptr);

  // Visits the window's objects in tree order, each with its parent and its
  // path; `visit` returns false to end the walk. With `onlyShowing`, objects
  // that are not showing are left out with all they hold.
  using VisitFn = std::function<bool(const AccRef& r, const AccRef& parent, const std::vector<ControlPathStep>& path)>;
  void Walk(const AccRef& frame, const VisitFn& visit, bool onlyShowing);
  // As Walk, for what lies below `root`, whose path is `rootPath` (root
  // itself is not visited); root's child at position `skip` is left out
  // with all it holds (-1: none). False when `visit` ended the walk.
  bool WalkBelow(const AccRef& root, const std::vector<ControlPathStep>& rootPath, int skip, const VisitFn& visit,
                 bool onlyShowing);

 private:
  // The first showing one of `kids` whose extents hold the point; its
  // index, kids.size() for none.
  size_t ShowingChildAt(const std::vector<AccRef>& kids, int x, int y);

  AtspiClient& bus_;
  bool checkHits_ = true;
};

}  // namespace varnok::platform::a11y

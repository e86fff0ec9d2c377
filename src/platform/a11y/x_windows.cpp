#include "platform/a11y/x_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace varnok::platform::a11y {
namespace {

// The reply of a request, freed with it; null for an error (which is freed
// too: nothing else hears of it).
template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> Take(Reply* r, xcb_generic_error_t* err) {
  std::free(err);
  return {r, &std::free};
}

constexpr int kFrameDepth = 3;  // window manager frames hold the program's window this deep at most

}  // namespace

bool XWindows::Open() {
  if (conn_) return true;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  conn_ = c;
  root_ = it.data->root;
  xcb_generic_error_t* err = nullptr;
  static const char kPid[] = "_NET_WM_PID";
  auto atom = Take(xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof kPid - 1, kPid), &err), err);
  pidAtom_ = atom ? atom->atom : 0;
  return true;
}

void XWindows::Close() {
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
}

int32_t XWindows::PidOf(uint32_t w) {
  if (!conn_ || !pidAtom_) return 0;
  xcb_generic_error_t* err = nullptr;
  auto r = Take(xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), &err),
                err);
  if (!r || r->type != XCB_ATOM_CARDINAL || r->format != 32 || xcb_get_property_value_length(r.get()) != 4) return 0;
  uint32_t pid = 0;
  std::memcpy(&pid, xcb_get_property_value(r.get()), 4);
  return static_cast<int32_t>(pid);
}

bool XWindows::Place(XTopWindow& t) {
  xcb_generic_error_t* err = nullptr;
  auto g = Take(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, t.window), &err), err);
  if (!g) return false;
  auto to = Take(xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, t.window, root_, 0, 0), &err),
                 err);
  if (!to) return false;
  t.x = to->dst_x;
  t.y = to->dst_y;
  t.width = g->width;
  t.height = g->height;
  return true;
}

std::optional<XTopWindow> XWindows::ClientIn(uint32_t w, int depth) {
  if (int32_t pid = PidOf(w); pid > 0) {
    XTopWindow t{w, pid};
    if (!Place(t)) return std::nullopt;
    return t;
  }
  if (depth <= 0) return std::nullopt;
  xcb_generic_error_t* err = nullptr;
  auto tree = Take(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), &err), err);
  if (!tree) return std::nullopt;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()); i-- > 0;)
    if (auto t = ClientIn(kids[i], depth - 1)) return t;
  return std::nullopt;
}

std::optional<XTopWindow> XWindows::TopAt(int x, int y) {
  if (!conn_) return std::nullopt;
  xcb_generic_error_t* err = nullptr;
  auto r = Take(xcb_translate_coordinates_reply(
                    conn_, xcb_translate_coordinates(conn_, root_, root_, static_cast<int16_t>(x), static_cast<int16_t>(y)),
                    &err),
                err);
  if (!r || r->child == XCB_NONE) return std::nullopt;
  return ClientIn(r->child, kFrameDepth);
}

int32_t XWindows::FocusPid() {
  if (!conn_) return 0;
  xcb_generic_error_t* err = nullptr;
  auto f = Take(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), &err), err);
  if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return 0;
  // Up to the top-level window.
  uint32_t w = f->focus;
  for (int i = 0; i < 16 && w != root_ && w != XCB_NONE; ++i) {
    if (int32_t pid = PidOf(w); pid > 0) return pid;
    auto tree = Take(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), &err), err);
    if (!tree) return 0;
    w = tree->parent;
  }
  return 0;
}

std::vector<XTopWindow> XWindows::WindowsOf(int32_t pid) {
  std::vector<XTopWindow> out;
  if (!conn_) return out;
  xcb_generic_error_t* err = nullptr;
  auto tree = Take(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), &err), err);
  if (!tree) return out;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  for (int i = xcb_query_tree_children_length(tree.get()); i-- > 0;) {
    auto attr = Take(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, kids[i]), &err), err);
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (auto t = ClientIn(kids[i], kFrameDepth); t && t->pid == pid) out.push_back(*t);
  }
  return out;
}

}  // namespace varnok::platform::a11y

#include "app/watched_clearance.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <cstring>
#include <string>

#include "platform/a11y/atspi_controls.h"
#include "platform/codepage.h"

namespace varnok::app {
namespace {

constexpr int kGap = 8;

bool CoversAny(const QRect& r, const std::vector<QRect>& buttons) {
  for (const QRect& b : buttons)
    if (r.intersects(b)) return true;
  return false;
}

struct Watched {
  uint32_t id;
  std::string caption;  // UTF-8; empty: not compared
};

}  // namespace

std::optional<QPoint> PlaceClear(const QRect& window, const std::vector<QRect>& buttons, const QRect& screen) {
  if (!CoversAny(window, buttons)) return std::nullopt;
  // Beside each button it covers: below, above, right, left.
  std::optional<QPoint> best;
  auto distance = [&](const QPoint& p) { return (p - window.topLeft()).manhattanLength(); };
  for (const QRect& b : buttons) {
    if (!window.intersects(b)) continue;
    for (const QPoint& p : {QPoint(window.x(), b.bottom() + 1 + kGap), QPoint(window.x(), b.top() - kGap - window.height()),
                            QPoint(b.right() + 1 + kGap, window.y()), QPoint(b.left() - kGap - window.width(), window.y())}) {
      const QRect moved(p, window.size());
      if (!screen.contains(moved) || CoversAny(moved, buttons)) continue;
      if (!best || distance(p) < distance(*best)) best = p;
    }
  }
  return best;
}

WatchedClearance::~WatchedClearance() {
  if (look_.joinable()) look_.join();
}

void WatchedClearance::Check(const config::HookTargetTable& table) {
  if (!window_) return;
  std::vector<Watched> watched;
  for (const config::HookTarget& t : table) {
    if (t.EditId == 0 || t.ButtonId == 0) continue;
    std::string caption;
    platform::FromCodePage(std::string_view(t.ButtonCaption, strnlen(t.ButtonCaption, sizeof t.ButtonCaption)), caption);
    watched.push_back({t.ButtonId, caption});
  }
  if (watched.empty()) return;
  if (look_.joinable()) look_.join();
  QPointer<QWidget> window = window_;
  look_ = std::thread([window, watched] {
    std::vector<QRect> buttons;
    platform::a11y::AtspiForeignControls lister;
    for (const platform::ForeignControl& c : lister.ListControls())
      for (const Watched& w : watched)
        if (c.id == w.id && (w.caption.empty() || c.text == w.caption) && c.width > 0 && c.height > 0)
          buttons.emplace_back(c.x, c.y, c.width, c.height);
    if (buttons.empty() || !window) return;
    QMetaObject::invokeMethod(
        window.data(),
        [window, buttons] {
          if (!window) return;
          const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
          if (!screen) return;
          if (auto p = PlaceClear(window->frameGeometry(), buttons, screen->availableGeometry())) window->move(*p);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace varnok::app

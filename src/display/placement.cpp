#include "display/placement.h"

#include <cstdlib>

namespace varnok::display {

QRect InsideScreen(const QRect& screen, QRect window) {
  if (window.right() > screen.right()) window.moveRight(screen.right());
  if (window.bottom() > screen.bottom()) window.moveBottom(screen.bottom());
  if (window.left() < screen.left()) window.moveLeft(screen.left());
  if (window.top() < screen.top()) window.moveTop(screen.top());
  return window;
}

QRect ClearOf(const QRect& screen, const QRect& window, const QRect& keep) {
  if (!window.intersects(keep)) return window;
  QRect candidates[4] = {window, window, window, window};
  candidates[0].moveRight(keep.left() - 1);
  candidates[1].moveLeft(keep.right() + 1);
  candidates[2].moveBottom(keep.top() - 1);
  candidates[3].moveTop(keep.bottom() + 1);
  const QRect* best = nullptr;
  int bestDistance = 0;
  for (const QRect& c : candidates) {
    if (!screen.contains(c)) continue;
    const int distance = std::abs(c.x() - window.x()) + std::abs(c.y() - window.y());
    if (!best || distance < bestDistance) {
      best = &c;
      bestDistance = distance;
    }
  }
  return best ? *best : window;
}

}  // namespace varnok::display

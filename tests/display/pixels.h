#pragma once
// Looking for colours in grabbed widget images.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace varnok::test {

inline bool Near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `area` within `tolerance` of `colour`.
inline int CountNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 0) {
  int n = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Near(image.pixelColor(x, y), colour, tolerance)) ++n;
  return n;
}

// True when every pixel of `area` is exactly `colour`.
inline bool AllOf(const QImage& image, const QRect& area, QColor colour) {
  return CountNear(image, area, colour) == area.intersected(image.rect()).width() * area.intersected(image.rect()).height();
}

}  // namespace varnok::test

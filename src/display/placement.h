#pragma once
// Where the information and tip windows may go: wholly on their screen, and
// never over the floating window, which carries the program's menu.
#include <QRect>

namespace varnok::display {

// `window` moved the least distance (its size kept) that puts it wholly
// inside `screen`; a window larger than the screen keeps its top-left corner
// on it.
QRect InsideScreen(const QRect& screen, QRect window);

// When `window` overlaps `keep`, `window` moved the least distance that puts
// it beside `keep` (left of, right of, above or below it) and still inside
// `screen`; unchanged when they do not overlap or no side has room.
QRect ClearOf(const QRect& screen, const QRect& window, const QRect& keep);

}  // namespace varnok::display

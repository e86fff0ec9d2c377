#pragma once
// Message boxes: a caption, a fixed text, an icon and one OK button, modal
// while they are up. Showing one returns at once; what has to wait for the
// operator to close it goes into `closed`.
#include <functional>
#include <string>

class QWidget;

namespace varnok::platform {

enum class BoxIcon { None, Information, Exclamation, Stop };

class Boxes {
 public:
  using Closed = std::function<void()>;
  virtual ~Boxes() = default;
  // Shows the box over `owner` (none: over no window). `closed` runs on this
  // thread once the box has been closed; never when `owner` goes first.
  virtual void Show(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, BoxIcon icon,
                    Closed closed = {}) = 0;
  // Runs `then` once no box is up or waiting to come up (at once when none
  // is): what a box would have held up until it was closed.
  virtual void AfterBoxes(Closed then) = 0;
};

}  // namespace varnok::platform

#pragma once
// Boxes that record what they were asked to show. By default each box is
// closed as soon as it is shown (its continuation runs before Show returns);
// held open, the boxes stay up until the test closes them.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/boxes.h"

namespace varnok::platform {

struct RecordedBox {
  std::string caption, text;
  BoxIcon icon = BoxIcon::None;
  QWidget* owner = nullptr;  // not compared
  bool operator==(const RecordedBox& o) const { return caption == o.caption && text == o.text && icon == o.icon; }
};
void PrintTo(const RecordedBox& b, std::ostream* os);

class RecordingBoxes : public Boxes {
 public:
  void Show(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, BoxIcon icon,
            Closed closed = {}) override;
  // At once when no box is up, else after the last one up is closed.
  void AfterBoxes(Closed then) override;

  // Every box shown so far, oldest first.
  const std::vector<RecordedBox>& Shown() const { return shown_; }
  // Their texts.
  std::vector<std::string> Texts() const;
  void Clear() { shown_.clear(); }

  // Later boxes stay up until CloseOldest; false closes them at once again
  // (those still up stay up).
  void HoldOpen(bool hold) { hold_ = hold; }
  std::size_t Up() const { return up_.size(); }
  // Closes the oldest box still up, running its continuation; false when
  // none is up.
  bool CloseOldest();

 private:
  bool hold_ = false;
  std::vector<RecordedBox> shown_;
  std::vector<Closed> up_;
  std::vector<Closed> afterBoxes_;
};

}  // namespace varnok::platform

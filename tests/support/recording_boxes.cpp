#include "support/recording_boxes.h"

namespace varnok::platform {

void PrintTo(const RecordedBox& b, std::ostream* os) {
  *os << "{" << b.caption << " | " << b.text << " | icon " << static_cast<int>(b.icon) << "}";
}

void RecordingBoxes::Show(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8,
                          BoxIcon icon, Closed closed) {
  shown_.push_back({captionUtf8, textUtf8, icon, owner});
  if (hold_) {
    up_.push_back(std::move(closed));
    return;
  }
  if (closed) closed();
}

std::vector<std::string> RecordingBoxes::Texts() const {
  std::vector<std::string> out;
  for (const RecordedBox& b : shown_) out.push_back(b.text);
  return out;
}

void RecordingBoxes::AfterBoxes(Closed then) {
  if (!then) return;
  if (up_.empty()) {
    then();
    return;
  }
  afterBoxes_.push_back(std::move(then));
}

bool RecordingBoxes::CloseOldest() {
  if (up_.empty()) return false;
  Closed closed = std::move(up_.front());
  up_.erase(up_.begin());
  if (closed) closed();
  while (up_.empty() && !afterBoxes_.empty()) {
    Closed then = std::move(afterBoxes_.front());
    afterBoxes_.erase(afterBoxes_.begin());
    then();
  }
  return true;
}

}  // namespace varnok::platform

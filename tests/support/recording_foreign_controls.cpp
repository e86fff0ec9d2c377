#include "support/recording_foreign_controls.h"

namespace varnok::platform {

std::optional<std::string> RecordingSiblingFieldReader::SiblingText(intptr_t window, uint32_t controlId,
                                                                    size_t maxChars) {
  calls.push_back({window, controlId, maxChars});
  auto it = texts.find({window, controlId});
  if (it == texts.end()) return std::nullopt;
  // Whole UTF-8 characters only.
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < it->second.size();) {
    const unsigned char c = static_cast<unsigned char>(it->second[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (chars == maxChars) break;
    out.append(it->second, i, len);
    i += len;
    ++chars;
  }
  return out;
}

std::optional<ForeignControl> RecordingForeignControls::ControlAt(int x, int y) {
  pointsAsked.emplace_back(x, y);
  for (const Placed& p : placed)
    if (x >= p.x && y >= p.y && x < p.x + p.width && y < p.y + p.height) return p.control;
  return std::nullopt;
}

}  // namespace varnok::platform

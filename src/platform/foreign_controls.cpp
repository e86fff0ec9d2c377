#include "platform/foreign_controls.h"

namespace varnok::platform {

std::optional<ForeignControl> RecordingForeignControls::ControlAt(int x, int y) {
  pointsAsked.emplace_back(x, y);
  for (const Placed& p : placed)
    if (x >= p.x && y >= p.y && x < p.x + p.width && y < p.y + p.height) return p.control;
  return std::nullopt;
}

}  // namespace varnok::platform

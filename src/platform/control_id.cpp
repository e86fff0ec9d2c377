#include "platform/control_id.h"

namespace varnok::platform {

uint32_t ControlIdOfPath(const std::vector<ControlPathStep>& path) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      h ^= (word >> (8 * i)) & 0xFFu;
      h *= 16777619u;
    }
  };
  for (const ControlPathStep& s : path) {
    mix(s.role);
    mix(static_cast<uint32_t>(s.index));
  }
  return h == 0 ? 1 : h;
}

intptr_t MakeControlHandle(const ControlHandleFields& p) {
  if (p.id == 0 || p.pid <= 0 || p.pid >= (1 << 24) || p.window < 0 || p.window > 127) return 0;
  const uint64_t v = (static_cast<uint64_t>(p.window) << 56) | (static_cast<uint64_t>(p.pid) << 32) | p.id;
  return static_cast<intptr_t>(v);
}

bool SplitControlHandle(intptr_t handle, ControlHandleFields& p) {
  const uint64_t v = static_cast<uint64_t>(handle);
  if (v >> 63) return false;
  p.id = static_cast<uint32_t>(v & 0xFFFFFFFFu);
  p.pid = static_cast<int32_t>((v >> 32) & 0xFFFFFFu);
  p.window = static_cast<int32_t>((v >> 56) & 0x7Fu);
  return p.id != 0 && p.pid > 0;
}

}  // namespace varnok::platform

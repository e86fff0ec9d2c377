#include "platform/wine/pressed_fields.h"

#include "platform/wine/wine_press_watcher.h"

namespace varnok::platform::wine {
namespace {

// The first `maxChars` characters of UTF-8 text.
std::string FirstChars(const std::string& s, size_t maxChars) {
  size_t chars = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == maxChars) break;
  }
  return s.substr(0, i);
}

}  // namespace

void PressedFields::Keep(intptr_t handle, std::vector<std::pair<uint32_t, std::string>> fields) {
  std::lock_guard lock(mutex_);
  handle_ = handle;
  fields_ = std::move(fields);
}

std::optional<std::string> PressedFields::Text(intptr_t handle, uint32_t controlId, size_t maxChars) const {
  std::lock_guard lock(mutex_);
  if (handle == 0 || handle != handle_) return std::nullopt;
  for (const auto& [id, text] : fields_)
    if (id == controlId) return FirstChars(text, maxChars);
  return std::nullopt;
}

PressedFields& ThePressedFields() {
  static PressedFields fields;
  return fields;
}

std::optional<std::string> WineAwareSiblingReader::SiblingText(intptr_t handle, uint32_t controlId,
                                                                size_t maxChars) {
  if (IsWineHandle(handle)) return ThePressedFields().Text(handle, controlId, maxChars);
  return other_ ? other_->SiblingText(handle, controlId, maxChars) : std::nullopt;
}

}  // namespace varnok::platform::wine

extern "C" void VarnokKeepPressedFields(intptr_t handle, int count, const uint32_t* ids, const char* const* texts) {
  std::vector<std::pair<uint32_t, std::string>> fields;
  for (int i = 0; i < count && ids && texts; ++i) fields.emplace_back(ids[i], texts[i] ? texts[i] : "");
  varnok::platform::wine::ThePressedFields().Keep(handle, std::move(fields));
}

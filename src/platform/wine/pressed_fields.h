#pragma once
// The fields of a Wine program's window as they were at the press of one of
// its buttons. A Win32 EDIT of another program can be read only from inside
// its prefix, so the watcher (libKeyHook.so) reads the fields with the press
// and hands them over with VarnokKeepPressedFields before it notifies; the
// amount read then takes the amount from here. Only the latest press is
// kept: a handle of an earlier one finds nothing, never an old amount.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sibling_field.h"

namespace varnok::platform::wine {

class PressedFields {
 public:
  void Keep(intptr_t handle, std::vector<std::pair<uint32_t, std::string>> fields);
  // The first field with `controlId` of the press `handle` names; nothing
  // when that is not the latest press or it had no such field.
  std::optional<std::string> Text(intptr_t handle, uint32_t controlId, size_t maxChars) const;

 private:
  mutable std::mutex mutex_;
  intptr_t handle_ = 0;
  std::vector<std::pair<uint32_t, std::string>> fields_;
};

// The program's own, which VarnokKeepPressedFields fills.
PressedFields& ThePressedFields();

// The amount read: Wine handles from the pressed fields, all others from
// `other` (the accessibility bus).
class WineAwareSiblingReader final : public SiblingFieldReader {
 public:
  explicit WineAwareSiblingReader(SiblingFieldReader* other) : other_(other) {}
  std::optional<std::string> SiblingText(intptr_t handle, uint32_t controlId, size_t maxChars) override;

 private:
  SiblingFieldReader* other_;
};

}  // namespace varnok::platform::wine

// Called by the hook library on its thread, before it posts the press.
extern "C" __attribute__((visibility("default"))) void VarnokKeepPressedFields(intptr_t handle, int count,
                                                                              const uint32_t* ids,
                                                                              const char* const* texts);

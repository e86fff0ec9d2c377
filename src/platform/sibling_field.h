#pragma once
// Reading a field of another program: the text of the control with a given
// id nearest to a pressed button (its siblings first). The hook library
// names the pressed button by its handle (platform/control_id.h); the
// monitor gives another program's controls their ids.
#include <cstdint>
#include <optional>
#include <string>

namespace varnok::platform {

class SiblingFieldReader {
 public:
  virtual ~SiblingFieldReader() = default;
  // The UTF-8 text (at most `maxChars` characters) of the control with
  // `controlId` nearest to the pressed button `window`, among its siblings
  // first; nothing when there is no such control.
  virtual std::optional<std::string> SiblingText(intptr_t window, uint32_t controlId, size_t maxChars) = 0;
};

}  // namespace varnok::platform

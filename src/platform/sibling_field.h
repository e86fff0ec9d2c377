#pragma once
// Reading a field of another program: the text of the window that shares a
// parent with a given window (a pressed button) and carries a given control
// id. The hook library names the pressed button; the way control ids are
// given to another program's widgets comes with the charging-program
// monitor.
#include <cstdint>
#include <optional>
#include <string>

namespace varnok::platform {

class SiblingFieldReader {
 public:
  virtual ~SiblingFieldReader() = default;
  // The UTF-8 text (at most `maxChars` characters) of the first sibling of
  // `window`, in its parent's order, whose control id is `controlId`;
  // nothing when there is no such sibling.
  virtual std::optional<std::string> SiblingText(intptr_t window, uint32_t controlId, size_t maxChars) = 0;
};

// Finds nothing: what the program uses until another program's windows can
// be looked into.
class NoSiblingFieldReader final : public SiblingFieldReader {
 public:
  std::optional<std::string> SiblingText(intptr_t, uint32_t, size_t) override { return std::nullopt; }
};

}  // namespace varnok::platform

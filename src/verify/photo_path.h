#pragma once
// The photo cache: Photos/<OutId>.jpg under the current directory.
#include <optional>
#include <string>

namespace varnok::verify {

inline constexpr const char* kNoPhoto = "NoPhoto.jpg";

// The cache path of a customer's photo, or nothing when `outId` is empty or
// could leave the folder (a path separator, a colon, or two dots in a row).
inline std::optional<std::string> PhotoCachePath(const std::string& outId) {
  if (outId.empty()) return std::nullopt;
  if (outId.find_first_of("/\\:") != std::string::npos) return std::nullopt;
  if (outId.find("..") != std::string::npos) return std::nullopt;
  return "Photos/" + outId + ".jpg";
}

}  // namespace varnok::verify

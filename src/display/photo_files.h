#pragma once
// The photo files: a customer's photo kept as Photos/<OutId>.jpg under the
// current directory, the picture shown for a customer without one
// (NoPhoto.jpg), and the writing of a photo the identity database sent.
// (The web service's library writes its photos to the same path itself.)
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnok::display {

inline constexpr const char* kNoPhoto = "NoPhoto.jpg";

// The path of a customer's photo, or nothing when `outId` is empty or could
// leave the folder (a path separator, a colon, or two dots in a row).
std::optional<std::string> PhotoCachePath(const std::string& outId);

// The picture the information window shows for the customer: the photo when
// it is a regular file, else the fallback picture.
std::string PhotoToShow(const std::string& outId);

// Something (of any kind) is at `path` already.
bool PhotoFileExists(const std::string& path);
// When the file at `path` last changed, to the second; nothing when there
// is none.
std::optional<std::chrono::system_clock::time_point> PhotoFileModified(const std::string& path);

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder, so a reader never sees a half-written picture. Failures are
// silent: the photos are only a cache.
void WritePhotoFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace varnok::display

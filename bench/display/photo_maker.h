#pragma once
// A camera-like 12-megapixel JPEG for the benches, made at run time (never
// committed): smooth shading with sensor-like noise, so it decodes like a
// photo rather than a flat picture.
#include <string>

namespace varnok::bench {

inline constexpr int kPhotoWidth = 4000;
inline constexpr int kPhotoHeight = 3000;

// Writes the picture to `path`; false when it cannot be written. Run it in a
// child process (MakePhotoInChild) when the caller's own peak memory counts.
bool MakePhoto(const std::string& path, unsigned seed = 1);
// The same in a child process; the caller's memory is not touched.
bool MakePhotoInChild(const std::string& path, unsigned seed = 1);

}  // namespace varnok::bench

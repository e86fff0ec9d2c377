#pragma once
// Test seam of the log folder: file systems that keep a birth time do not let
// anyone set it, so a test that needs files of different ages in one folder
// supplies their creation times here.
#include <optional>
#include <string>

#include "platform/clock.h"

namespace varnok::platform {

// Called with the full path of each file; returning nothing falls back to the
// file's real creation time. nullptr removes the override.
using CreationTimeOverride = std::optional<TimePoint> (*)(const std::string& path);
void SetCreationTimeOverrideForTesting(CreationTimeOverride fn);

}  // namespace varnok::platform

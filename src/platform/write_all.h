#pragma once
// Writing all of a text to a descriptor, again after an interruption.
#include <string_view>

namespace varnok::platform {

// False (errno set) when a write fails.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace varnok::platform

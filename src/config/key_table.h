#pragma once
// The table behind keys.h, and how its names compare (without regard to
// case, as the profile functions do).
#include <string_view>
#include <vector>

#include "config/keys.h"

namespace varnok::config {

const std::vector<KeyRule>& KeyTable();
bool SameName(std::string_view a, std::string_view b);
bool StartsWithName(std::string_view text, std::string_view prefix);

}  // namespace varnok::config

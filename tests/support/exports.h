#pragma once
// The functions and data a shared library exports, by name (nm -D).
#include <optional>
#include <set>
#include <string>

namespace varnok::test {

// Nothing when nm cannot list the library.
std::optional<std::set<std::string>> ExportedSymbols(const std::string& library);

}  // namespace varnok::test

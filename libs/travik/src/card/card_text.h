#pragma once
// The pieces of a card file line: blanks, case, integers and UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

namespace travik {

std::string Lower(std::string_view s);
// Without the blanks at either end (CR counts as a blank).
std::string_view Trim(std::string_view s);
// Decimal (optionally signed) or hexadecimal with 0x; false for anything
// else or a value far beyond any field's range.
bool ParseInteger(std::string_view text, int64_t& value);
bool ValidUtf8(std::string_view s);

}  // namespace travik

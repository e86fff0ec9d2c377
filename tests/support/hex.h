#pragma once
// Bytes as hex digits, as the card tests write commands and replies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::test {

// Pairs of hex digits (either case; blanks between them are skipped) as
// bytes; nothing when a digit is bad or one is missing.
inline std::optional<std::vector<uint8_t>> ParseHex(std::string_view s) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : s) {
    if (c == ' ') continue;
    const int v = nibble(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

// For text a test wrote itself: no bytes when it is not hex.
inline std::vector<uint8_t> FromHex(std::string_view s) { return ParseHex(s).value_or(std::vector<uint8_t>{}); }

// Upper-case digits, no blanks.
inline std::string ToHex(const uint8_t* p, std::size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const std::vector<uint8_t>& b) { return ToHex(b.data(), b.size()); }

}  // namespace varnok::test

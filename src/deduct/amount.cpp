#include "deduct/amount.h"

#include <algorithm>
#include <limits>
#include <string>

namespace varnok::deduct {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits' value, or -1 above the 32-bit limit (the text holds digits only).
int64_t DigitsValue(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return -1;
  }
  return v;
}

}  // namespace

bool IsValidAmountText(std::string_view s) {
  if (s.empty()) return false;
  const auto minus = std::count(s.begin(), s.end(), '-');
  if (minus > 1 || (minus == 1 && s[0] != '-')) return false;
  const auto points = std::count(s.begin(), s.end(), '.');
  if (points > 1) return false;
  const bool negative = s[0] == '-';
  if (points == 1) {
    const size_t p = s.find('.');
    if (s.size() - p > 3) return false;  // more than two decimals
    if (negative && p > 2 && s[1] == '0') return false;
    if (!negative && p > 1 && s[0] == '0') return false;
  }
  for (size_t i = negative ? 1 : 0; i < s.size(); ++i)
    if (!IsDigit(s[i]) && s[i] != '.') return false;
  return true;
}

int32_t ParseAmountFen(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  // The digits that count, and what one of the last of them is worth in fen.
  const size_t p = s.find('.');
  std::string digits(s.substr(0, p));
  int64_t scale = 100;
  bool roundUp = false;
  if (p != std::string_view::npos) {
    const std::string_view decimals = s.substr(p + 1);
    digits += decimals.substr(0, 2);
    scale = decimals.empty() ? 100 : decimals.size() == 1 ? 10 : 1;
    roundUp = decimals.size() > 2 && decimals[2] > '4';
  }
  const int64_t v = DigitsValue(digits);
  const int64_t fen = v < 0 ? -1 : v * scale + (roundUp ? 1 : 0);
  if (fen < 0 || fen > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(fen);
}

int64_t DisplayedFen(std::string_view text) {
  if (!IsValidAmountText(text)) return 0;
  const int32_t fen = ParseAmountFen(text);
  if (fen < 0) return 0;
  return text[0] == '-' ? -static_cast<int64_t>(fen) : fen;
}

std::string YuanText(int64_t fen) {
  const uint64_t magnitude = fen < 0 ? 0 - static_cast<uint64_t>(fen) : static_cast<uint64_t>(fen);
  std::string text = std::to_string(magnitude / 100) + "." + static_cast<char>('0' + magnitude % 100 / 10) +
                     static_cast<char>('0' + magnitude % 10);
  return fen < 0 ? "-" + text : text;
}

}  // namespace varnok::deduct

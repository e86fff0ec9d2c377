#include "verify/connection_string.h"

#include <cctype>

namespace varnok::verify {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string QuoteConnectionValue(std::string_view value) {
  const bool needs = value.find_first_of(";=\"'") != std::string_view::npos ||
                     (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) return std::string(value);
  const bool hasDouble = value.find('"') != std::string_view::npos;
  const bool hasSingle = value.find('\'') != std::string_view::npos;
  const char q = (hasDouble && !hasSingle) ? '\'' : '"';
  std::string out(1, q);
  for (char c : value) {
    out += c;
    if (c == q) out += c;
  }
  out += q;
  return out;
}

std::optional<ConnectionAttributes> ParseConnectionString(std::string_view text) {
  ConnectionAttributes attrs;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Key, up to '=' ("==" stands for a literal '=').
    std::string key;
    while (i < n && text[i] != ';') {
      if (text[i] == '=') {
        if (i + 1 < n && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        break;
      }
      key += text[i++];
    }
    const std::string_view trimmedKey = Trim(key);
    if (i >= n || text[i] == ';') {
      // An attribute without '=': blank ones are allowed, others are malformed.
      if (!trimmedKey.empty()) return std::nullopt;
      if (i < n) ++i;
      continue;
    }
    ++i;  // '='
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char q = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) return std::nullopt;
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] != ';') return std::nullopt;
    } else {
      const size_t start = i;
      while (i < n && text[i] != ';') ++i;
      value = std::string(Trim(text.substr(start, i - start)));
    }
    if (i < n) ++i;  // ';'
    if (trimmedKey.empty()) return std::nullopt;
    attrs[std::string(trimmedKey)] = value;
  }
  return attrs;
}

std::string QuoteOdbcValue(std::string_view value) {
  const bool needs = value.find_first_of(";{}=") != std::string_view::npos ||
                     (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

}  // namespace varnok::verify

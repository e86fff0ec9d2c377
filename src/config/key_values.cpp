// Checking a value against its key's rule: what the program would take as
// given, and why not.
#include <algorithm>
#include <charconv>

#include "config/key_table.h"
#include "config/keys.h"
#include "platform/codepage.h"

namespace varnok::config {
namespace {

using K = ValueKind;

std::string Describe(const KeyRule& s) {
  switch (s.kind) {
    case K::Flag01: return "1 or 0";
    case K::FlagTrue: return "true or false";
    case K::FlagTRUE: return "TRUE or the empty text";
    case K::Integer: return "a whole number from " + std::to_string(s.min) + " to " + std::to_string(s.max);
    case K::Url: return "an http:// or https:// address";
    case K::Digits: return std::to_string(s.maxBytes) + " digits";
    case K::Choice: {
      std::string out;
      for (std::size_t i = 0; i < s.choices.size(); ++i)
        out += std::string(i == 0 ? "" : i + 1 == s.choices.size() ? " or " : ", ") + s.choices[i];
      return out;
    }
    case K::Text: return s.maxBytes ? "a text of at most " + std::to_string(s.maxBytes) + " bytes" : "a text";
  }
  return {};
}

}  // namespace

std::string CheckKeyValue(const KeyRule& rule, std::string_view value) {
  if (value.empty()) return {};
  const std::string expected = std::string(rule.section) + "/" + rule.key + " takes " + Describe(rule);
  auto refuse = [&](const std::string& why) { return expected + ": " + why; };
  switch (rule.kind) {
    case K::Flag01:
      if (value != "1" && value != "0")
        return refuse("'" + std::string(value) + "' would read as on");
      return {};
    case K::FlagTrue:
      if (value != "true" && value != "false")
        return refuse("'" + std::string(value) + "' would read as off (only the lower-case word true is on)");
      return {};
    case K::FlagTRUE:
      if (value != "TRUE") return refuse("'" + std::string(value) + "' would read as off");
      return {};
    case K::Integer: {
      int64_t n = 0;
      const char* first = value.data();
      const char* last = value.data() + value.size();
      const auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc::result_out_of_range) return refuse("'" + std::string(value) + "' is out of range");
      if (ec != std::errc() || end != last) return refuse("'" + std::string(value) + "' is not a whole number");
      if (n < rule.min || n > rule.max) return refuse(std::to_string(n) + " is out of range");
      return {};
    }
    case K::Url:
      if (!StartsWithName(value, "http://") && !StartsWithName(value, "https://"))
        return refuse("'" + std::string(value) + "' is not one");
      return {};
    case K::Digits:
      if (value.size() != rule.maxBytes || !std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
          }))
        return refuse("'" + std::string(value) + "' is not");
      return {};
    case K::Choice:
      for (const char* c : rule.choices)
        if (value == c) return {};
      return refuse("'" + std::string(value) + "' is none of them");
    case K::Text: {
      if (rule.maxBytes == 0) return {};
      const long bytes = platform::CodePageLength(value);
      if (bytes > static_cast<long>(rule.maxBytes))
        return refuse("this one takes " + std::to_string(bytes) + " bytes in " + platform::CodePageName() +
                      " and would be cut");
      return {};
    }
  }
  return {};
}

}  // namespace varnok::config

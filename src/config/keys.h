#pragma once
// Every key the settings file may hold, with the kind of value each takes:
// one table for everything that writes keys on a person's behalf, so that a
// misspelt key or a value the program would quietly replace by its default is
// refused before it is written.
//
// Names compare without regard to case, as the profile functions do. Four
// families of SysMode keys carry a name of the site's choosing after a dot
// (Provider.<name>, OdbcDriver.<name>, TdsVersion.<name>); HOOK keys carry the
// entry index 0 to 4 (Edit0, ButtonID0, Button0, ...).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::config {

enum class ValueKind {
  Flag01,     // "1" or "0" (any other non-empty text reads as on)
  FlagTrue,   // "true" or "false" (only the lower-case word reads as on)
  FlagTRUE,   // "TRUE" or empty (MinMain)
  Integer,    // decimal, within [min, max]
  Text,       // one line, at most maxBytes code-page bytes when maxBytes > 0
  Url,        // an http:// or https:// address
  Choice,     // one of `choices` (exact case)
  Digits,     // exactly `maxBytes` decimal digits (SetupCode)
};

struct KeyRule {
  const char* section;
  const char* key;  // for the families: the prefix ("Provider.") or the pattern ("Edit%d")
  ValueKind kind;
  int64_t min = 0, max = 0;                 // Integer
  std::size_t maxBytes = 0;                 // Text, Digits
  std::vector<const char*> choices = {};    // Choice
  const char* meaning = "";
};

// The rule of a key; nothing for a key the program never reads.
std::optional<KeyRule> FindKey(std::string_view section, std::string_view key);

// Whether the section is one the program reads.
bool IsKnownSection(std::string_view section);

// Why `value` is not one the program takes as given for `rule` (empty when
// it is). The empty value is always accepted: it clears the key, which then
// takes its default.
std::string CheckKeyValue(const KeyRule& rule, std::string_view value);

// The known key of `section` closest in spelling to `key` (for "did you
// mean"), empty when none is close.
std::string NearestKey(std::string_view section, std::string_view key);

// The known section closest to `section`, empty when none is close.
std::string NearestSection(std::string_view section);

}  // namespace varnok::config

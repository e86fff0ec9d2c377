#pragma once
// OLE DB-style connection strings: "Key=value;Key=value;...".
//
// A value that holds ';', '=', a quote, or leading or trailing blanks is
// written between double quotes with inner double quotes doubled (between
// single quotes when it holds double quotes but no single quote), so no value
// can end its attribute early or add one. The parser reads the same forms.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::verify {

// Keys compare case-insensitively; surrounding blanks are not part of a key.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using ConnectionAttributes = std::map<std::string, std::string, CaseInsensitiveLess>;

// `s` in lower case, as keys, provider and driver names compare.
std::string ToLower(std::string s);

// The value as it may stand in a connection string.
std::string QuoteConnectionValue(std::string_view value);

// Attributes of `text`; a later attribute of the same key replaces an
// earlier one. Nothing when the text is malformed (an unterminated quote, or
// text after a closing quote).
std::optional<ConnectionAttributes> ParseConnectionString(std::string_view text);

// An ODBC connection-string value: in braces, '}' doubled, when it holds
// ';', '{', '}', '=' or blanks at either end.
std::string QuoteOdbcValue(std::string_view value);

}  // namespace varnok::verify

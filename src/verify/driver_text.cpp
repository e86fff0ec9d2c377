#include "verify/driver_text.h"

#include <array>

namespace varnok::verify {
namespace {

bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` (lower case) starts at `pos` of `s`, as a whole word at its start.
bool WordAt(std::string_view s, size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  if (pos > 0 && IsWordByte(static_cast<unsigned char>(s[pos - 1]))) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(s[pos + i]) != word[i]) return false;
  return true;
}

// The end of a quoted run that opens at `open` with `quote`; a doubled quote
// inside stands for itself. The end of `s` when it is not closed.
size_t QuotedEnd(std::string_view s, size_t open, char quote) {
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// The end of an attribute value starting at `pos`: quoted, braced or up to
// the next ';' or blank.
size_t ValueEnd(std::string_view s, size_t pos) {
  if (pos >= s.size()) return pos;
  if (s[pos] == '\'' || s[pos] == '"') return QuotedEnd(s, pos, s[pos]);
  if (s[pos] == '{') {
    for (size_t i = pos + 1; i < s.size(); ++i) {
      if (s[i] != '}') continue;
      if (i + 1 < s.size() && s[i + 1] == '}') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return s.size();
  }
  size_t i = pos;
  while (i < s.size() && s[i] != ';' && s[i] != ' ' && s[i] != '\t') ++i;
  return i;
}

// "password" or "pwd" as an attribute name at `pos`: the position of its
// value, or 0.
size_t PasswordValueAt(std::string_view s, size_t pos) {
  for (std::string_view name : {std::string_view("password"), std::string_view("pwd")}) {
    if (!WordAt(s, pos, name)) continue;
    size_t i = pos + name.size();
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size() || s[i] != '=') continue;
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
  }
  return 0;
}

}  // namespace

std::string SanitiseDriverText(std::string_view text) {
  // The first line only.
  const size_t eol = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, eol);
  // Nothing of a prepared statement's run.
  for (size_t i = 0; i < line.size(); ++i) {
    if (WordAt(line, i, "execute")) {
      line = line.substr(0, i);
      break;
    }
  }

  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (const size_t value = PasswordValueAt(line, i)) {
      out.append(line.substr(i, value - i));
      out += "***";
      i = ValueEnd(line, value);
      continue;
    }
    // A single quote after a letter is an apostrophe ("doesn't"), not a quote.
    const bool opensQuote = c == '"' || (c == '\'' && (i == 0 || !IsWordByte(static_cast<unsigned char>(line[i - 1]))));
    if (opensQuote) {
      out += static_cast<char>(c);
      out += '?';
      out += static_cast<char>(c);
      i = QuotedEnd(line, i, static_cast<char>(c));
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c > 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    }
    ++i;
  }
  // Blanks and a dangling separator at either end.
  const auto blank = [](char ch) { return ch == ' ' || ch == ':' || ch == ','; };
  size_t b = 0, e = out.size();
  while (b < e && (out[b] == ' ')) ++b;
  while (e > b && blank(out[e - 1])) --e;
  return out.substr(b, e - b);
}

namespace {

bool IsAuthFailureCode(std::string_view qtDriver, std::string_view nativeCode) {
  if (nativeCode.empty()) return false;
  if (qtDriver == "QPSQL") return nativeCode == "28P01" || nativeCode == "28000";
  if (qtDriver == "QODBC") {
    static constexpr std::array<std::string_view, 7> kCodes = {"18456", "18486", "18487", "18488",
                                                               "1017",  "28000", "28001"};
    for (std::string_view code : kCodes)
      if (nativeCode == code) return true;
  }
  return false;
}

}  // namespace

bool IsAuthFailure(std::string_view qtDriver, const std::vector<std::string>& codes) {
  for (const std::string& code : codes)
    if (IsAuthFailureCode(qtDriver, code)) return true;
  return false;
}

}  // namespace varnok::verify

#pragma once
// The lines of a profile file and the one change a write makes to them. All
// of it works on code-page bytes. In the GBK family a trail byte can be any of
// 0x40..0xFE, so ']' and the ASCII letters may be the second half of a
// Chinese character: scanning and case folding step over double-byte
// characters as a whole. '=', ';', blanks and line ends are below 0x40 and
// never part of one.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::platform::profile_lines {

std::string_view Trim(std::string_view s);

enum class LineKind { Other, Section, Key };

struct Line {
  std::string text;  // without its line end
  std::string eol;   // LF with the CRs before it, or CRs / nothing at the end of the file
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name (into text), trimmed
  std::size_t keyEnd = 0;  // for a key line: offset of its '='
};

// A line ends at LF, its CRs just before the LF belonging to the line end,
// or at the end of the file, where CRs alone are the line end too (a file cut
// after "K=v\r"). A CR inside a line stays in it. The lines' names point into
// their texts: the vector is not to be copied.
std::vector<Line> SplitLines(const std::string& bytes);

// The value of the first key `key` inside a section named `section` (every
// section of that name, in file order), trimmed and cut at a zero byte; false
// when there is none.
bool FindValue(const std::vector<Line>& lines, std::string_view section, std::string_view key,
               std::string_view& value);

// Sets `key` of `section` to `value` (all in code-page bytes): the first such
// key line in place, else a new line after the last key of the first section
// of that name, else a new section at the end. New lines take the file's own
// line end. Gives the whole new text.
std::string SetValue(std::vector<Line>& lines, const std::string& section, const std::string& key,
                     const std::string& value);

// A name that could not be read back as itself (or would make a line mean
// something else) is refused rather than written; so is a value with a line
// break or a zero byte in it.
bool ValidSectionName(std::string_view s);
bool ValidKeyName(std::string_view s);
bool ValidValue(std::string_view s);

}  // namespace varnok::platform::profile_lines

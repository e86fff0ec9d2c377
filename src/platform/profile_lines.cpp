#include "platform/profile_lines.h"

#include "platform/codepage.h"

namespace varnok::platform::profile_lines {
namespace {

// UTF-8 never puts an ASCII byte inside a character: there every byte steps alone.
bool CodePageIsUtf8() {
  static const bool utf8 = [] {
    std::string n;
    for (char c : CodePageName()) n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return n == "UTF-8" || n == "UTF8";
  }();
  return utf8;
}

std::size_t CharLength(std::string_view s, std::size_t pos) {
  if (CodePageIsUtf8()) return 1;
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  if (lead >= 0x81 && lead <= 0xFE && pos + 1 < s.size()) return 2;
  return 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Case-insensitive comparison of names: ASCII letters fold, double-byte
// characters compare byte for byte.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    std::size_t n = CharLength(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    i += n;
  }
  return true;
}

void Classify(Line& line) {
  std::string_view t = line.text;
  std::size_t p = 0;
  while (p < t.size() && IsBlank(t[p])) ++p;
  if (p == t.size() || t[p] == ';') return;  // blank or comment
  if (t[p] == '[') {
    std::size_t q = p + 1;
    while (q < t.size() && t[q] != ']') q += CharLength(t, q);
    if (q >= t.size()) return;  // no closing bracket: not a header, kept as it is
    line.kind = LineKind::Section;
    line.name = Trim(t.substr(p + 1, q - p - 1));
    return;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || Trim(t.substr(0, eq)).empty()) return;
  line.kind = LineKind::Key;
  line.name = Trim(t.substr(0, eq));
  line.keyEnd = eq;
}

// The line end new lines take: the file's first one with a LF ("\r\n" or
// "\n"); CR LF when the only one is a final CR; LF in a file without any.
std::string FileLineEnd(const std::vector<Line>& lines) {
  bool crOnly = false;
  for (const Line& l : lines) {
    if (l.eol.find('\n') != std::string::npos) return l.eol.size() >= 2 ? "\r\n" : "\n";
    if (!l.eol.empty()) crOnly = true;
  }
  return crOnly ? "\r\n" : "\n";
}

// Makes `l` end in a real line end before a line is put after it: a missing
// one becomes `eol`, a final CR becomes CR LF.
void Terminate(Line& l, const std::string& eol) {
  if (l.eol.empty()) l.eol = eol;
  else if (l.eol.back() != '\n') l.eol += '\n';
}

// Index of the first key line named `key` inside a section named `section`
// (every section of that name, in file order), or -1.
long FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.kind == LineKind::Section) {
      inSection = NamesEqual(l.name, section);
    } else if (inSection && l.kind == LineKind::Key && NamesEqual(l.name, key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    std::size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? bytes.size() : nl;
    while (end > pos && bytes[end - 1] == '\r') --end;
    Line line;
    line.text = bytes.substr(pos, end - pos);
    line.eol = bytes.substr(end, next - end);
    pos = next;
    lines.push_back(std::move(line));
  }
  // Classify once the vector stops moving: names point into the texts.
  for (Line& l : lines) Classify(l);
  return lines;
}

bool FindValue(const std::vector<Line>& lines, std::string_view section, std::string_view key,
               std::string_view& value) {
  long i = FindKey(lines, section, key);
  if (i < 0) return false;
  const Line& l = lines[static_cast<std::size_t>(i)];
  value = std::string_view(l.text).substr(l.keyEnd + 1);
  value = value.substr(0, value.find('\0'));  // text ends at a zero byte
  value = Trim(value);
  return true;
}

std::string SetValue(std::vector<Line>& lines, const std::string& section, const std::string& key,
                     const std::string& value) {
  // New lines follow the file's own line ends.
  const std::string eol = FileLineEnd(lines);

  long at = FindKey(lines, section, key);
  if (at >= 0) {
    Line& l = lines[static_cast<std::size_t>(at)];
    std::size_t keyStart = l.text.find_first_not_of(" \t");
    std::string keyText = l.text.substr(0, keyStart) + std::string(l.name);
    l.text = keyText + "=" + value;
  } else {
    Line added;
    added.text = key + "=" + value;
    added.eol = eol;
    // After the last key of the first section of that name, or after its header.
    long header = -1, insertAfter = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == LineKind::Section) {
        if (header >= 0) break;
        if (NamesEqual(lines[i].name, section)) header = insertAfter = static_cast<long>(i);
      } else if (header >= 0 && lines[i].kind == LineKind::Key) {
        insertAfter = static_cast<long>(i);
      }
    }
    if (header < 0) {
      if (!lines.empty()) Terminate(lines.back(), eol);
      Line head;
      head.text = "[" + section + "]";
      head.eol = eol;
      lines.push_back(std::move(head));
      lines.push_back(std::move(added));
    } else {
      Line& before = lines[static_cast<std::size_t>(insertAfter)];
      if (before.eol.find('\n') == std::string::npos) {
        // The file's last line: it keeps ending the way it did (no line end,
        // or a final CR), the line before it gets a whole one.
        added.eol = before.eol;
        Terminate(before, eol);
      }
      lines.insert(lines.begin() + insertAfter + 1, std::move(added));
    }
  }

  std::string out;
  for (const Line& l : lines) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

bool ValidSectionName(std::string_view s) {
  return !Trim(s).empty() && !HasLineBreakOrNul(s) && s.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view s) {
  std::string_view t = Trim(s);
  return !t.empty() && !HasLineBreakOrNul(s) && s.find('=') == std::string_view::npos && t[0] != '[' &&
         t[0] != ';';
}

bool ValidValue(std::string_view s) { return !HasLineBreakOrNul(s); }

}  // namespace varnok::platform::profile_lines

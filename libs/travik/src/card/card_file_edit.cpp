// Editing a card file in place: the lines of some keys replaced, every other
// line kept byte for byte.
#include "card/card_file.h"

#include "card/card_text.h"

namespace travik {

std::string ReplaceFields(std::string_view original,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<bool> done(fields.size(), false);
  std::string out;
  std::size_t pos = 0;
  while (pos < original.size()) {
    std::size_t end = original.find('\n', pos);
    const bool hasNewline = end != std::string_view::npos;
    if (!hasNewline) end = original.size();
    std::string_view raw = original.substr(pos, end - pos);
    pos = hasNewline ? end + 1 : end;
    std::string_view body = raw;
    const bool cr = !body.empty() && body.back() == '\r';
    if (cr) body.remove_suffix(1);
    std::string_view t = Trim(body);
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t = Trim(t.substr(3));
    bool replaced = false;
    const std::size_t eq = t.find('=');
    if (!t.empty() && t.front() != '#' && eq != std::string_view::npos) {
      const std::string key = Lower(Trim(t.substr(0, eq)));
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!done[i] && key == fields[i].first) {
          // Keep a byte-order mark that started the file.
          if (out.empty() && raw.substr(0, 3) == "\xEF\xBB\xBF") out += "\xEF\xBB\xBF";
          out += fields[i].first + "=" + fields[i].second;
          if (cr) out += '\r';
          done[i] = true;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += raw;
    if (hasNewline) out += '\n';
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (done[i]) continue;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += fields[i].first + "=" + fields[i].second + "\n";
  }
  return out;
}

}  // namespace travik

// "Did you mean": the known key or section closest in spelling.
#include <algorithm>
#include <cctype>

#include "config/key_table.h"
#include "config/keys.h"
#include "config/settings.h"

namespace varnok::config {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t Distance(std::string_view a, std::string_view b) {
  const std::string x = Lower(a), y = Lower(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The candidate closest to `word`, when at most a third of it differs.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = word.size() / 3 + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = Distance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace

std::string NearestKey(std::string_view section, std::string_view key) {
  std::vector<std::string> names;
  for (const KeyRule& rule : KeyTable())
    if (SameName(section, rule.section)) {
      // A HOOK pattern by its first entry's name (Edit%d: Edit0).
      const std::string_view pattern = rule.key;
      const auto pct = pattern.find("%d");
      names.push_back(pct == std::string_view::npos
                          ? std::string(pattern)
                          : std::string(pattern.substr(0, pct)) + "0" + std::string(pattern.substr(pct + 2)));
    }
  return Nearest(key, names);
}

std::string NearestSection(std::string_view section) {
  return Nearest(section, {kSectionAutoInput, kSectionSysMode, kSectionColor, kSectionHook});
}

}  // namespace varnok::config

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "config/settings.h"
#include "platform/profile.h"

namespace varnok::config {
namespace {

// Creates `dir` and any missing parents. The last one is private to its owner:
// the settings file in it holds the scrambled credentials.
void EnsureDirectory(const std::string& dir) {
  struct stat st{};
  if (dir.empty() || stat(dir.c_str(), &st) == 0) return;
  std::size_t pos = 0;
  while ((pos = dir.find('/', pos + 1)) != std::string::npos) {
    std::string part = dir.substr(0, pos);
    if (stat(part.c_str(), &st) != 0) mkdir(part.c_str(), 0755);
  }
  mkdir(dir.c_str(), 0700);
}

// The scrambled form takes two characters per code-page byte, so these are
// read with room for their longest legal value. The usual cap would cut a
// long credential and make it unscramble to something else; the writers
// refuse anything longer (CheckScrambledValue).
constexpr std::size_t kScrambledValueMaxBytes = 2 * kScrambledPlainMaxBytes;

}  // namespace

std::string IniPath() {
  std::string dir = platform::SystemDirectory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + kIniFileName;
}

std::string IniRead(std::string_view section, std::string_view key) {
  if (IsScrambledKey(section, key))
    return platform::GetProfileString(IniPath(), section, key, kScrambledValueMaxBytes);
  return platform::GetProfileString(IniPath(), section, key);
}

bool IniWrite(std::string_view section, std::string_view key, std::string_view value) {
  IniWriteChecked(section, key, value);
  return true;
}

bool IniWriteChecked(std::string_view section, std::string_view key, std::string_view value) {
  std::string dir = platform::SystemDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  EnsureDirectory(dir);
  return platform::WriteProfileString(IniPath(), section, key, value);
}

int32_t ParseIniInt(std::string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > kLimit) value = kLimit;  // keep going: the rest are digits too
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string DefaultCardKey() {
  std::string v = IniRead(kSectionSysMode, "CardKey");
  return v.empty() ? std::string(kBuiltInCardKey) : v;
}

std::string ReaderSetupCode() {
  std::string v = IniRead(kSectionSysMode, "SetupCode");
  return v.empty() ? std::string(kBuiltInSetupCode) : v;
}

}  // namespace varnok::config

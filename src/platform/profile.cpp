#include "platform/profile.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/codepage.h"
#include "platform/profile_file.h"
#include "platform/profile_lines.h"

namespace varnok::platform {
namespace {

using profile_lines::Trim;

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key) {
  return GetProfileString(path, section, key, kProfileValueMaxBytes);
}

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::size_t maxBytes) {
  std::string cpSection, cpKey;
  if (!ToCodePage(Trim(section), cpSection) || !ToCodePage(Trim(key), cpKey)) return {};
  std::string bytes;
  if (profile_file::ReadWholeFile(path, bytes) != profile_file::ReadResult::Ok) return {};
  const std::vector<profile_lines::Line> lines = profile_lines::SplitLines(bytes);
  std::string_view value;
  if (!profile_lines::FindValue(lines, cpSection, cpKey, value)) return {};
  return FromCodePageTruncated(value, maxBytes);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value,
                        const std::function<void(const std::string& tempPath)>& beforeReplace) {
  if (!profile_lines::ValidSectionName(section) || !profile_lines::ValidKeyName(key) ||
      !profile_lines::ValidValue(value))
    return false;
  std::string cpSection, cpKey, cpValue;
  if (!ToCodePage(Trim(section), cpSection) || !ToCodePage(Trim(key), cpKey) || !ToCodePage(value, cpValue))
    return false;
  return profile_file::Rewrite(
      path,
      [&](const std::string& old) {
        std::vector<profile_lines::Line> lines = profile_lines::SplitLines(old);
        return profile_lines::SetValue(lines, cpSection, cpKey, cpValue);
      },
      beforeReplace);
}

std::string SystemDirectory() {
  const char* own = std::getenv("VARNOK_SYSTEM_DIR");
  if (own && *own) return own;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/varnok";
  return Home() + "/.config/varnok";
}

}  // namespace varnok::platform

#include "platform/profile.h"

#include <cstdlib>
#include <vector>

#include "platform/codepage.h"
#include "platform/home_dir.h"
#include "platform/profile_file.h"
#include "platform/profile_lines.h"

namespace varnok::platform {
namespace {

using profile_lines::Trim;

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
  return ConfigHome() + "/varnok";
}

}  // namespace varnok::platform

#pragma once
// Profile (INI) files with the semantics the settings rely on: section and
// key names compare case-insensitively, values come back without surrounding
// blanks, an absent key reads as the empty text, a read is capped at 259
// code-page bytes, and a write creates file, section and key as needed while
// leaving every other line as it was. The file's text is in the code page;
// these functions take and give UTF-8.
#include <string>
#include <string_view>

namespace varnok::platform {

inline constexpr std::size_t kProfileValueMaxBytes = 259;

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key);

// Replaces the file atomically (temporary file in the same folder, flush,
// rename); a new file is readable and writable by its owner only. False when
// the file cannot be written or the value cannot be held by the code page.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// Where the settings file lives: VARNOK_SYSTEM_DIR when set, else
// $XDG_CONFIG_HOME/varnok (by default ~/.config/varnok). Not created here.
std::string SystemDirectory();

}  // namespace varnok::platform

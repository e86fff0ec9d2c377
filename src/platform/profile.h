#pragma once
// Profile (INI) files with the semantics the settings rely on: section and
// key names compare case-insensitively, values come back without surrounding
// blanks, an absent key reads as the empty text, a read is capped at 259
// code-page bytes, and a write creates file, section and key as needed while
// leaving every other line as it was. The file's text is in the code page;
// these functions take and give UTF-8.
#include <functional>
#include <string>
#include <string_view>

namespace varnok::platform {

inline constexpr std::size_t kProfileValueMaxBytes = 259;

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key);
// The same with a cap of `maxBytes` code-page bytes, for values whose longest
// legal form is longer than the usual cap.
std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::size_t maxBytes);

// Replaces the file atomically (temporary file in the same folder, flush,
// rename); a new file is readable and writable by its owner only, and so is
// the temporary file until it replaces the old one. The read-change-replace
// holds an advisory lock on ".<name>.lock" beside the file, waiting at most
// a second for another writer; temporary files that killed writers left
// behind are removed under it. Lines end in CR LF, LF, or CRs at the end of
// the file alike; new lines take the file's own line end. False when the
// file cannot be written, the lock cannot be had in time, or the value
// cannot be held by the code page. `beforeReplace`, when set, runs with the
// temporary file's path once the new content is complete in it, just before
// it replaces the old file (a crash test dies there).
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value,
                        const std::function<void(const std::string& tempPath)>& beforeReplace = {});

// Where the settings file lives: VARNOK_SYSTEM_DIR when set, else
// $XDG_CONFIG_HOME/varnok (by default ~/.config/varnok). Not created here.
std::string SystemDirectory();

}  // namespace varnok::platform

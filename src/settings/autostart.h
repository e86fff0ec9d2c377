#pragma once
// Starting with the desktop session: an XDG autostart entry named after the
// product in $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart).
#include <string>

namespace varnok::settings {

inline constexpr const char* kAutostartName = "Pellbrook";

// The folder and the entry's full path, rebuilt on every call.
std::string AutostartDir();
std::string AutostartEntryPath();

// Writes the entry atomically (temporary file in the same folder, flushed,
// renamed): it runs `executable` with `workingDir` as its working folder.
// False when the folder or the file cannot be written, or when either path
// cannot be put in an entry (a line break). The folder is created if needed.
bool WriteAutostartEntry(const std::string& executable, const std::string& workingDir);

// Removes the entry. True when it is gone afterwards, or was not there.
bool RemoveAutostartEntry();

// The entry's text for the two paths; empty when a path holds a line break
// or NUL.
std::string AutostartEntryText(const std::string& executable, const std::string& workingDir);

}  // namespace varnok::settings

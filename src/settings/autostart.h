#pragma once
// Starting with the desktop session: one XDG autostart entry, varnok.desktop,
// in $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart): the name of
// the program's own desktop entry, so that a copy of that entry made by hand
// and the one the settings dialog writes are the same file. Earlier versions
// wrote Pellbrook.desktop; the functions here take it over, so that a session
// never starts the program twice.
#include <string>

namespace varnok::settings {

inline constexpr const char* kAutostartName = "varnok";
inline constexpr const char* kLegacyAutostartName = "Pellbrook";

// The folder and the entries' full paths, rebuilt on every call.
std::string AutostartDir();
std::string AutostartEntryPath();
std::string LegacyAutostartEntryPath();

// Whether the session starts the program: either entry is there.
bool AutostartEntryExists();

// Writes the entry atomically (temporary file in the same folder, flushed,
// renamed): it runs `executable` with `workingDir` as its working folder; an
// old entry of an earlier version goes. False when the folder or the file
// cannot be written, when either path cannot be put in an entry (a line
// break), or when the old entry stays. The folder is created if needed.
bool WriteAutostartEntry(const std::string& executable, const std::string& workingDir);

// Removes the entry and an old one. True when both are gone afterwards, or
// were not there.
bool RemoveAutostartEntry();

// An old entry left by an earlier version becomes the entry (renamed, as it
// is) or, when the entry is there already, goes. True when no old entry is
// left.
bool TakeOverLegacyAutostartEntry();

// The entry's text for the two paths; empty when a path holds a line break
// or NUL.
std::string AutostartEntryText(const std::string& executable, const std::string& workingDir);

}  // namespace varnok::settings

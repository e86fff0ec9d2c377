#pragma once
// Reading a profile file whole, and replacing it under its lock so that two
// writers of different keys never lose each other's update.
#include <functional>
#include <string>

namespace varnok::platform::profile_file {

enum class ReadResult { Ok, Absent, Failed };

// The bytes of the regular file at `path`; a pipe or a device in its place
// is refused without blocking.
ReadResult ReadWholeFile(const std::string& path, std::string& out);

// Reads the file (through a symbolic link in its place), lets `change` make
// the new text from the old (empty for an absent file) and replaces the file
// with it: all under the lock on ".<name>.lock" beside it, waited for at most
// a second. False when the file cannot be read or written, the lock cannot be
// had in time. `beforeReplace` runs with the temporary
// file's path once the new text is complete in it.
bool Rewrite(const std::string& path, const std::function<std::string(const std::string& old)>& change,
             const std::function<void(const std::string& tempPath)>& beforeReplace);

}  // namespace varnok::platform::profile_file

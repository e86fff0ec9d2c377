#pragma once
// The few file operations the run log needs, so that the log itself makes no
// system calls: list a folder's regular files with their creation times,
// sizes, removal, renames, a copy into a new file, and an append that takes
// the file for itself while it writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace varnok::platform {

struct FolderFile {
  std::string name;       // inside the folder
  TimePoint created;      // birth time where the file system keeps one, else modification time
  bool hasBirthTime = false;
  long long size = 0;
};

// Regular files directly in `folder`, in no particular order; directories,
// links and special files are left out. Empty when the folder cannot be read.
std::vector<FolderFile> ListRegularFiles(const std::string& folder);

// Creation time of one file as ListRegularFiles gives it; nothing when the
// file cannot be examined.
std::optional<TimePoint> FileCreationTime(const std::string& path);

// Size in bytes, or -1 when the file is absent or cannot be examined.
long long FileSize(const std::string& path);

bool RemoveFile(const std::string& path);

// True when something (of any kind) has the name `path`.
bool PathExists(const std::string& path);

// Renames `from` to `to`, replacing a file of that name.
bool RenameFile(const std::string& from, const std::string& to);

// Copies `from` into a new file `to`, which must not exist yet: `to` appears
// in one step with the whole copy or not at all, never replaces anything, and
// is a file born now (a rename would carry over the creation time of `from`).
// `from` is left as it is. The copy's temporary file is ".<name of to>.XXXXXX"
// in the same folder; only a crash leaves it behind.
bool CopyToNewFile(const std::string& from, const std::string& to);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Appends `bytes` to `path`, creating the file when it is absent (its folder
// must exist). Fails, writing nothing, when another writer holds the file;
// a write that fails part-way is taken back.
bool AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace varnok::platform

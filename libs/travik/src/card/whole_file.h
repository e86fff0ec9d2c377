#pragma once
// Whole small files: read in one go, and replaced atomically so that a kill
// at any moment leaves the old content or the new. Shared by the reader
// library and the card tool.
#include <cstdint>
#include <string>
#include <string_view>

namespace travik {

// Which file a name led to: its device and inode.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Whole file, at most `maxBytes` (one byte more when it is larger, so that
// the caller can tell). False with errno-based text when it cannot be read;
// `missing` tells an absent file apart; `identity` gets the file that was
// read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& error, bool* missing,
                   std::size_t maxBytes, FileIdentity* identity = nullptr);

// Replaces `path` atomically: a temporary file in the same folder, flushed to
// disk, then renamed over it; the folder is flushed too. The file keeps the
// permissions of the one it replaces (0644 for a new one). On failure the
// old file is untouched and no temporary file is left. The temporary file
// (".<name>.tmp-XXXXXX") is flock-ed while it is in use, so that a sweep of
// leftovers can tell a live writer's from one a killed writer left.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// The first half of WriteFileAtomically: the temporary file beside `path`,
// written, flushed, with the permissions of `path`, locked and open as `fd`.
// On failure nothing is left behind.
struct TemporaryFile {
  std::string dir;   // the folder of `path`
  std::string path;  // the temporary file
  int fd = -1;
};
bool WriteTemporary(const std::string& path, std::string_view bytes, TemporaryFile& out, std::string& error);
// Closes a temporary file that was not renamed, and removes it when the
// temporary name still leads to it.
void DiscardTemporary(TemporaryFile& t);
// Flushes a folder's entries (after a rename in it) to disk.
void SyncFolder(const std::string& dir);

}  // namespace travik

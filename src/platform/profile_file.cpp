#include "platform/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/write_all.h"

namespace varnok::platform::profile_file {
namespace {

// How long a write waits for another writer of the same file; a holder stuck
// for longer makes the write fail instead of freezing its caller.
constexpr std::chrono::milliseconds kProfileLockTimeout{1000};

std::string DirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write goes to: `requested`, or the file a symbolic link in its
// place names (a write goes through the link instead of replacing it).
bool ResolveTarget(const std::string& requested, std::string& target) {
  struct stat st{};
  if (lstat(requested.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(requested.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
    return true;
  }
  target = requested;
  return true;
}

// Writers of one file take the lock on ".<name>.lock" beside it: the file
// itself is replaced by every write, so a lock on it would not hold.
std::string LockPathFor(const std::string& path) { return DirName(path) + "/." + BaseName(path) + ".lock"; }

// Temporary files of writes that were killed between creating the file and
// renaming it over `path` (".<name>.XXXXXX", as mkostemp makes them). Only
// called with the lock held: every writer creates and renames its temporary
// file under it, so none found now belongs to a live writer.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = DirName(path);
  const std::string prefix = "." + BaseName(path) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view tail = name.substr(prefix.size());
    bool random = std::all_of(tail.begin(), tail.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    struct stat st{};
    if (!random || fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    unlinkat(dfd, e->d_name, 0);
  }
  closedir(d);
}

// Replaces `path` with `data`: temporary file in the same folder, flushed to
// disk, renamed over the old file. Whatever fails before the rename leaves the
// old file as it was. The temporary file is its owner's only (0600) while it
// fills, so one a crash leaves behind shows the settings to nobody else. A new
// file stays 0600; an existing one keeps its permission bits and, where we
// may, its owner.
bool ReplaceFile(const std::string& path, const std::string& data,
                 const std::function<void(const std::string& tempPath)>& beforeReplace) {
  struct stat st{};
  bool exists = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // The replacement must not overrule the file's own permission: a file
    // its owner made read-only stays as it is.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }

  std::string dir = DirName(path);
  std::string tmpl = dir + "/." + BaseName(path) + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const std::string temp = tmpl;
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  if (ok) {
    if (beforeReplace) beforeReplace(temp);
  }
  if (ok && exists) {
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* not ours to give away: keep ours */ }
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) ok = false;
  }
  if (close(fd) != 0) ok = false;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);  // the rename itself on disk; the new content is complete either way
    close(dfd);
  }
  return true;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  // Not blocking: a pipe or a device in the file's place must not hang the
  // reader; anything but a regular file is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Absent : ReadResult::Failed;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::Failed;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return ReadResult::Ok;
}

bool Rewrite(const std::string& path, const std::function<std::string(const std::string& old)>& change,
             const std::function<void(const std::string& tempPath)>& beforeReplace) {
  std::string target;
  if (!ResolveTarget(path, target)) return false;
  // The whole read-change-replace holds the lock, so that two writers of
  // different keys never lose each other's update.
  FileLock lock(LockPathFor(target), kProfileLockTimeout);
  if (!lock.held()) return false;
  RemoveStaleTemporaries(target);

  std::string bytes;
  if (ReadWholeFile(target, bytes) == ReadResult::Failed) return false;  // never overwrite what we could not read
  return ReplaceFile(target, change(bytes), beforeReplace);
}

}  // namespace varnok::platform::profile_file

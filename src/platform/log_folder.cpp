#include "platform/log_folder.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_all.h"

namespace varnok::platform {
namespace {

TimePoint FromStatx(const struct statx_timestamp& ts) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                    std::chrono::nanoseconds(ts.tv_nsec)));
}

// statx of `name` relative to `dirfd`, links not followed.
bool Examine(int dirfd, const char* name, struct statx& sx) {
  return statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
               &sx) == 0;
}

void Fill(const struct statx& sx, FolderFile& f) {
  f.size = static_cast<long long>(sx.stx_size);
  f.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
  f.created = FromStatx(f.hasBirthTime ? sx.stx_btime : sx.stx_mtime);
}

}  // namespace

std::vector<FolderFile> ListRegularFiles(const std::string& folder) {
  std::vector<FolderFile> files;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return files;
  int dfd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct statx sx{};
    if (!Examine(dfd, e->d_name, sx) || !S_ISREG(sx.stx_mode)) continue;
    FolderFile f;
    f.name = std::string(name);
    Fill(sx, f);
    files.push_back(std::move(f));
  }
  closedir(dir);
  return files;
}

std::optional<TimePoint> FileCreationTime(const std::string& path) {
  struct statx sx{};
  if (!Examine(AT_FDCWD, path.c_str(), sx)) return std::nullopt;
  FolderFile f;
  Fill(sx, f);
  return f.created;
}

long long FileSize(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool PathExists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool CopyToNewFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st{};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  const std::size_t slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? to : to.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = fchmod(out, st.st_mode & 0777) == 0;
  char buf[65536];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)));
  }
  close(in);
  ok = ok && fsync(out) == 0;
  if (close(out) != 0) ok = false;
  if (ok) {
    // Never over an existing name. Where the file system cannot rename that
    // way, a hard link does the same.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    ok = (errno == EINVAL || errno == ENOSYS) && link(temp.c_str(), to.c_str()) == 0;
  }
  unlink(temp.c_str());
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  // Not blocking: a pipe in the file's place must not hang the writer; only a
  // regular file is written.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat kind{};
  if (fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
    close(fd);
    return false;
  }
  // Other writers are kept out for the length of the write.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok && done > 0) {
    // No half line is left behind.
    if (ftruncate(fd, st.st_size) != 0) { /* nothing more we can do */ }
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace varnok::platform

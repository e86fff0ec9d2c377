#include "card/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_all.h"

namespace travik {

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error, bool* missing,
                   std::size_t maxBytes, FileIdentity* identity) {
  if (missing) *missing = false;
  // Non-blocking, so that a FIFO put where a file belongs cannot hang the
  // caller; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ::close(fd);
    return false;
  }
  if (identity) *identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > maxBytes) {
      data.resize(maxBytes + 1);  // enough for the caller to see it is too large
      break;
    }
  }
  ::close(fd);
  out = std::move(data);
  return true;
}

namespace {

// A new temporary file beside `base` in `out.dir`, locked: a sweep of
// leftovers (RemoveLeftoverTemporaries) takes only one nobody holds. Should
// a sweep have removed ours before we locked it, we start again with a new
// one.
bool CreateLockedTemporary(const std::string& base, TemporaryFile& out, std::string& error) {
  for (int attempt = 0;; ++attempt) {
    out.path = out.dir + "/." + base + ".tmp-XXXXXX";
    const int fd = ::mkostemp(out.path.data(), O_CLOEXEC);
    if (fd < 0) {
      error = std::string("cannot create a temporary file in ") + out.dir + ": " + std::strerror(errno);
      return false;
    }
    struct stat mine {}, named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::stat(out.path.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      out.fd = fd;
      return true;
    }
    ::close(fd);
    // A sweep wins only in the moment between creating the file and locking
    // it; a program opening the reader over and over can win that a few times
    // running on a loaded machine.
    if (attempt >= 99) {
      error = "cannot keep a temporary file in " + out.dir;
      return false;
    }
  }
}

}  // namespace

bool WriteTemporary(const std::string& path, std::string_view bytes, TemporaryFile& out, std::string& error) {
  const std::size_t slash = path.rfind('/');
  out.dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!CreateLockedTemporary(base, out, error)) return false;
  auto failWith = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    DiscardTemporary(out);
    return false;
  };
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (::fchmod(out.fd, mode) != 0) return failWith("cannot set the permissions of " + out.path);
  if (!varnok::platform::WriteAll(out.fd, bytes)) return failWith("cannot write " + out.path);
  if (::fsync(out.fd) != 0) return failWith("cannot flush " + out.path);
  return true;
}

void DiscardTemporary(TemporaryFile& t) {
  if (t.fd < 0) return;
  // Only our own file goes: after an exchange of names another file may bear
  // the temporary name.
  struct stat mine {}, named {};
  if (::fstat(t.fd, &mine) == 0 && ::lstat(t.path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    ::unlink(t.path.c_str());
  ::close(t.fd);
  t.fd = -1;
}

void SyncFolder(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  TemporaryFile t;
  if (!WriteTemporary(path, bytes, t, error)) return false;
  // Still locked through the rename; closing afterwards lets go.
  if (::rename(t.path.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    DiscardTemporary(t);
    return false;
  }
  const int fd = t.fd;
  t.fd = -1;
  if (::close(fd) != 0) {
    error = "cannot close " + path + ": " + std::strerror(errno);
    return false;
  }
  SyncFolder(t.dir);
  return true;
}

}  // namespace travik

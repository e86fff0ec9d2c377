#include "card/guarded_write.h"

#include "card/card_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace travik {
namespace {

bool Lstat(const std::string& path, FileIdentity& id, bool& missing) {
  struct stat st {};
  missing = false;
  if (::lstat(path.c_str(), &st) != 0) {
    missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return S_ISREG(st.st_mode);
}

enum class Holding { Same, Missing, Other };

// Whether the name `path` leads to the file that was read, unchanged: the
// same file (not a link to it), holding the same bytes.
Holding Holds(const std::string& path, const FileIdentity& was, std::string_view wasBytes) {
  FileIdentity id;
  bool missing = false;
  if (!Lstat(path, id, missing)) return missing ? Holding::Missing : Holding::Other;
  if (!(id == was)) return Holding::Other;
  std::string now, error;
  FileIdentity read;
  if (!ReadWholeFile(path, now, error, &missing, kCardFileMaxBytes, &read))
    return missing ? Holding::Missing : Holding::Other;
  return read == was && now == wasBytes ? Holding::Same : Holding::Other;
}

bool Exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The temporary file has been renamed to the card's name: let go of it.
void Keep(TemporaryFile& t) {
  ::close(t.fd);
  t.fd = -1;
  SyncFolder(t.dir);
}

// Under the folder lock: the check, the exchange, the check again.
ReplaceOutcome ExchangeIfSame(const std::string& path, const FileIdentity& was, std::string_view wasBytes,
                              TemporaryFile& t, std::string& error, const std::function<void()>& atTheExchange) {
  switch (Holds(path, was, wasBytes)) {
    case Holding::Missing:
      return ReplaceOutcome::Gone;
    case Holding::Other:
      return ReplaceOutcome::Exchanged;
    case Holding::Same:
      break;
  }
  if (atTheExchange) atTheExchange();
  if (!Exchange(t.path, path)) {
    if (errno == ENOENT) return ReplaceOutcome::Gone;  // taken off in the moment since the check
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      error = "cannot replace " + path + ": " + std::strerror(errno);
      return ReplaceOutcome::Failed;
    }
    // A file system that cannot exchange names: the check just made, under
    // the lock every writer of ours takes, has to do.
    if (::rename(t.path.c_str(), path.c_str()) != 0) {
      error = "cannot replace " + path + ": " + std::strerror(errno);
      return ReplaceOutcome::Failed;
    }
    Keep(t);
    return ReplaceOutcome::Replaced;
  }
  // What lay on the reader now bears the temporary name.
  if (Holds(t.path, was, wasBytes) == Holding::Same) {
    ::unlink(t.path.c_str());
    Keep(t);
    return ReplaceOutcome::Replaced;
  }
  // A hand laid another card there between the check and the exchange: it
  // goes back, and the new content comes off the reader again.
  if (Exchange(t.path, path)) return ReplaceOutcome::Exchanged;
  // The reader was emptied in that moment too, carrying the new content
  // off: the other card goes back where it lay (the temporary name, should
  // yet another card have come, keeps it: only our own file is removed).
  ::renameat2(AT_FDCWD, t.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  error = "the card on " + path + " changed while it was written";
  return ReplaceOutcome::Failed;
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go
}

bool FolderLock::Acquire(const std::string& folder, int waitMs, std::string& error,
                         const std::function<void()>& busy) {
  if (fd_ < 0) fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open " + folder + ": " + std::strerror(errno);
    return false;
  }
  // flock has no time-out of its own; the holders keep the lock for a
  // rename or two, so asking again every millisecond costs nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool told = false;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = "cannot lock " + folder + ": " + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = folder + " stayed busy for " + std::to_string(waitMs) + " ms";
      return false;
    }
    if (!told && busy) busy();
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ReplaceOutcome ReplaceIfUnchanged(const std::string& path, const FileIdentity& was, std::string_view wasBytes,
                                  std::string_view bytes, std::string& error,
                                  const std::function<void()>& atTheExchange) {
  // Written and flushed before the lock is taken: the time under it is a
  // check and a rename or two.
  TemporaryFile t;
  if (!WriteTemporary(path, bytes, t, error)) return ReplaceOutcome::Failed;
  FolderLock lock;
  ReplaceOutcome outcome = ReplaceOutcome::Failed;
  if (lock.Acquire(t.dir, kDebitLockWaitMs, error)) outcome = ExchangeIfSame(path, was, wasBytes, t, error, atTheExchange);
  DiscardTemporary(t);  // whatever still bears the temporary name is the new content, unused
  return outcome;
}

}  // namespace travik

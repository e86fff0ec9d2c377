#pragma once
// An advisory lock (flock) on a lock file, held for the life of the object.
// Writers that cooperate take it around a read-change-replace of a file
// (which replaces its inode, so the lock lives beside it) or around a
// rotation. A holder that dies releases it with its process. The wait is
// bounded: a holder that does not let go makes the lock fail, never hang.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace varnok::platform {

class FileLock {
 public:
  enum class State { Held, TimedOut, Unavailable };

  // Opens `path` (created with `mode` when absent; a symbolic link or
  // anything but a regular file is refused) and takes the exclusive lock,
  // waiting at most `timeout`.
  FileLock(const std::string& path, std::chrono::milliseconds timeout, mode_t mode = 0600);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return state_ == State::Held; }
  // Unavailable: the lock file cannot be opened; TimedOut: another holder
  // kept it for the whole wait.
  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace varnok::platform

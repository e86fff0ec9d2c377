#pragma once
// One running copy per user: an advisory lock on a file named after the
// product, held for the life of the process. The kernel drops the lock when
// the process ends, however it ends.
#include <string>

namespace varnok::platform {

enum class InstanceLock {
  Acquired,        // we are the only copy; the lock is held until the process ends
  HeldElsewhere,   // another process holds it
  Unavailable,     // the lock file cannot be opened (the copy runs unguarded)
};

// $XDG_RUNTIME_DIR/<name>.lock when that folder exists, else
// /tmp/<name>-<uid>.lock.
std::string InstanceLockPath(const std::string& name);

// Tries once, without waiting. After Acquired, later calls in the same
// process report Acquired again without reopening the file.
InstanceLock AcquireInstanceLock(const std::string& name);

}  // namespace varnok::platform

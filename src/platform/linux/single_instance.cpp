#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace varnok::platform {
namespace {
std::mutex g_mutex;
int g_fd = -1;  // kept open (and locked) until the process ends
}  // namespace

std::string InstanceLockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

InstanceLock AcquireInstanceLock(const std::string& name) {
  std::lock_guard lock(g_mutex);
  if (g_fd >= 0) return InstanceLock::Acquired;
  const std::string path = InstanceLockPath(name);
  // No symbolic links and only a file of our own: the fallback lives in a
  // folder everybody may write to.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return InstanceLock::Unavailable;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
  }
  g_fd = fd;
  return InstanceLock::Acquired;
}

}  // namespace varnok::platform

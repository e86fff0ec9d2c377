// The photo files: where a customer's photo is kept, and writing one.
#include "display/photo_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace varnok::display {

std::optional<std::string> PhotoCachePath(const std::string& outId) {
  if (outId.empty()) return std::nullopt;
  if (outId.find_first_of("/\\:") != std::string::npos) return std::nullopt;
  if (outId.find("..") != std::string::npos) return std::nullopt;
  return "Photos/" + outId + ".jpg";
}

std::string PhotoToShow(const std::string& outId) {
  const std::optional<std::string> cached = PhotoCachePath(outId);
  std::error_code ec;
  return (cached && std::filesystem::is_regular_file(std::filesystem::path(*cached), ec)) ? *cached
                                                                                          : std::string(kNoPhoto);
}

bool PhotoFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::chrono::system_clock::time_point> PhotoFileModified(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::system_clock::from_time_t(st.st_mtime);
}

void WritePhotoFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace varnok::display

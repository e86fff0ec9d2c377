#include "card/trade.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card/whole_file.h"
#include "card/guarded_write.h"

namespace travik {

uint32_t Fnv1a(const void* data, std::size_t size, uint32_t h) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

uint32_t MakeTac(uint32_t serial, int32_t purse, int32_t amount, int32_t balanceAfter, int32_t countAfter,
                 uint32_t tradeNo, const char* timeText, const std::string& asn) {
  const int32_t words[] = {static_cast<int32_t>(serial), purse, amount, balanceAfter, countAfter,
                           static_cast<int32_t>(tradeNo)};
  uint32_t h = Fnv1a(words, sizeof words);
  h = Fnv1a(timeText, std::strlen(timeText), h);
  h = Fnv1a(asn.data(), asn.size(), h);
  return h;
}

bool NextSamTradeNo(const std::string& path, uint32_t& next) {
  std::string bytes, error;
  bool missing = false;
  uint64_t last = 0;
  if (ReadWholeFile(path, bytes, error, &missing, 64)) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
    std::size_t digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++digits) {
      last = last * 10 + static_cast<uint64_t>(bytes[i] - '0');
      if (last > std::numeric_limits<uint32_t>::max()) return false;
    }
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    if (digits == 0 || i != bytes.size()) return false;  // damaged: never start again from a guess
  } else if (!missing) {
    return false;
  }
  if (last >= std::numeric_limits<uint32_t>::max()) return false;
  next = static_cast<uint32_t>(last + 1);
  return WriteFileAtomically(path, std::to_string(next) + "\n", error);
}

// A writer holds the lock on its temporary file until it has renamed it (the
// card tool, or a debit in another program, may be writing right now): only
// one whose lock can be had, and that still bears its name, is a leftover.
void RemoveLeftoverTemporaries(const std::string& folder, std::initializer_list<const char*> prefixes) {
  // While a card is exchanged, the card that was on the reader bears a
  // temporary name for a moment: no sweep then (the next one takes what is
  // left).
  FolderLock lock;
  std::string busy;
  if (!lock.Acquire(folder, 0, busy)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    bool candidate = false;
    for (const char* prefix : prefixes) candidate = candidate || name.rfind(prefix, 0) == 0;
    if (!candidate) continue;
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && S_ISREG(named.st_mode))
      ::unlinkat(dfd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace travik

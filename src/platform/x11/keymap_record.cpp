#include "platform/x11/keymap_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/write_all.h"

namespace varnok::platform {

namespace {

constexpr const char* kHeader = "varnok bound keys 1";
constexpr int kMaxKeycode = 255;
constexpr std::size_t kMaxKeys = 256;

std::string Folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') return runtime;
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    cache = std::string(home) + "/.cache";
  } else {
    return "/tmp";
  }
  mkdir(cache.c_str(), 0700);
  cache += "/varnok";
  mkdir(cache.c_str(), 0700);
  return cache;
}

}  // namespace

std::string KeymapRecordPath(const std::string& display) {
  std::string name;
  for (char c : display) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return Folder() + "/varnok-bound-keys-" + std::to_string(getuid()) + "-" + name;
}

bool WriteKeymapRecord(const std::string& path, const std::vector<BoundKey>& keys) {
  std::ostringstream text;
  text << kHeader << '\n';
  for (const BoundKey& key : keys) text << key.keycode << ' ' << std::hex << key.keysym << std::dec << '\n';
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Not flushed to the disk: the record only matters while the X server
  // whose map it describes lives, and what ends the system ends the server
  // too. A kill of this program at any moment still leaves the old record
  // or the new one (the kernel has the data; the rename is atomic).
  const bool ok = WriteAll(fd, text.str());
  close(fd);
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<BoundKey> ReadKeymapRecord(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return {};
  std::vector<BoundKey> keys;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    BoundKey key;
    std::string rest;
    if (!(fields >> key.keycode >> std::hex >> key.keysym) || (fields >> rest)) return {};
    if (key.keycode < 8 || key.keycode > kMaxKeycode || key.keysym == 0 || keys.size() >= kMaxKeys) return {};
    keys.push_back(key);
  }
  return keys;
}

void RemoveKeymapRecord(const std::string& path) {
  unlink(path.c_str());
  unlink((path + ".tmp").c_str());
}

std::vector<int> DistinctKeycodes(const std::vector<BoundKey>& keys) {
  std::vector<int> keycodes;
  for (const BoundKey& key : keys)
    if (std::find(keycodes.begin(), keycodes.end(), key.keycode) == keycodes.end()) keycodes.push_back(key.keycode);
  return keycodes;
}

bool RecordedAsOurs(const std::vector<BoundKey>& record, int keycode, std::span<const unsigned long> carried) {
  bool ours = false;
  for (unsigned long sym : carried) {
    if (sym == 0) continue;
    ours = std::any_of(record.begin(), record.end(),
                       [&](const BoundKey& r) { return r.keycode == keycode && r.keysym == sym; });
    if (!ours) break;
  }
  return ours;
}

}  // namespace varnok::platform

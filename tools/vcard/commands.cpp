#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vcard {
namespace {

constexpr std::size_t kMaxImage = 4096;

std::string Hex(const uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string UidHex(uint32_t uid) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", uid);
  return buf;
}

bool ParseUid(const std::string& s, uint32_t& uid) {
  if (s.empty() || s.size() > 8) return false;
  uid = 0;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    uid = uid << 4 | static_cast<uint32_t>(v);
  }
  return true;
}

bool ParseMs(const std::string& s, int& ms) {
  if (s.empty() || s.size() > 9) return false;
  ms = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    ms = ms * 10 + (c - '0');
  }
  return true;
}

// Words separated by single or repeated spaces; `rest` is everything after
// the first word, for paths that may hold spaces.
void Split(const std::string& line, std::string& word, std::string& rest) {
  std::size_t b = line.find_first_not_of(' ');
  if (b == std::string::npos) b = line.size();
  std::size_t e = line.find(' ', b);
  if (e == std::string::npos) e = line.size();
  word = line.substr(b, e - b);
  std::size_t r = line.find_first_not_of(' ', e);
  rest = r == std::string::npos ? std::string() : line.substr(r);
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
}

std::string Error(const std::string& why) { return "error " + why; }

std::string Load(VirtualCard& card, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("cannot open " + path + ": " + std::strerror(errno));
  Bytes image(kMaxImage + 1);
  std::size_t got = 0;
  while (got < image.size()) {
    const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return Error("cannot read " + path + ": " + why);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  image.resize(got);
  auto loaded = ClassicCard::FromImage(image);
  if (!loaded) return Error("not a card image (1024 or 4096 bytes): " + path);
  const uint32_t uid = loaded->Uid();
  card.Take(std::move(*loaded));
  return "ok loaded uid " + UidHex(uid);
}

// A temporary file beside the target, flushed, then renamed over it: a crash
// leaves the old file or the new one.
std::string Save(const VirtualCard& card, const std::string& path) {
  if (!card.HasCard()) return Error("no card in hand");
  const Bytes& image = card.Card()->Image();
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Error("cannot create a file beside " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  std::string why = ok ? "" : std::strerror(errno);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Error("cannot write " + path + ": " + why);
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return "ok saved " + std::to_string(image.size());
}

}  // namespace

std::string RunCommand(VirtualCard& card, const std::string& line, bool& quit) {
  std::string command, rest;
  Split(line, command, rest);
  std::string arg, extra;
  Split(rest, arg, extra);

  if (command == "new") {
    uint32_t uid;
    if (!ParseUid(arg, uid)) return Error("usage: new <uid, up to 8 hex digits> [1k|4k]");
    Size size = Size::Classic1K;
    if (extra == "4k") size = Size::Classic4K;
    else if (!extra.empty() && extra != "1k") return Error("usage: new <uid, up to 8 hex digits> [1k|4k]");
    card.Take(ClassicCard(uid, size));
    return "ok new uid " + UidHex(uid);
  }
  if (command == "load") {
    if (rest.empty()) return Error("usage: load <path>");
    return Load(card, rest);
  }
  if (command == "save") {
    if (rest.empty()) return Error("usage: save <path>");
    return Save(card, rest);
  }
  if (!rest.empty() && (command == "insert" || command == "remove" || command == "image" || command == "beeps" ||
                        command == "status" || command == "quit"))
    return Error(command + " takes no argument");
  if (command == "insert") {
    std::string why;
    if (!card.Insert(why)) return Error(why);
    return "ok inserted";
  }
  if (command == "remove") {
    card.Remove();
    return "ok removed";
  }
  if (command == "tear") {
    if (rest == "before") card.ArmTear(TearAt::Before);
    else if (rest == "after") card.ArmTear(TearAt::After);
    else return Error("usage: tear before|after");
    return "ok tear " + rest;
  }
  if (command == "stall") {
    int ms;
    if (rest == "forever") card.ArmStall(std::nullopt);
    else if (ParseMs(rest, ms)) card.ArmStall(ms);
    else return Error("usage: stall <ms>|forever");
    return "ok stall " + rest;
  }
  if (command == "image") {
    if (!card.HasCard()) return Error("no card in hand");
    const Bytes& image = card.Card()->Image();
    return "ok " + Hex(image.data(), image.size());
  }
  if (command == "beeps") {
    if (!card.HasCard()) return Error("no card in hand");
    return "ok " + std::to_string(card.Card()->Beeps());
  }
  if (command == "status") {
    return std::string("ok ") + (card.Inserted() ? "inserted" : "removed") + " uid " +
           (card.HasCard() ? UidHex(card.Card()->Uid()) : "none") + " apdus " + std::to_string(card.ApdusSeen());
  }
  if (command == "quit") {
    quit = true;
    return "ok bye";
  }
  if (command.empty()) return Error("empty command");
  // Never echo bytes that may not be text.
  for (char c : command)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return Error("unknown command");
  return Error("unknown command " + command.substr(0, 32));
}

}  // namespace vcard

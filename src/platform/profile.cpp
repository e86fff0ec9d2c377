#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_lock.h"

namespace varnok::platform {
namespace {

// How long a write waits for another writer of the same file; a holder stuck
// for longer makes the write fail instead of freezing its caller.
constexpr std::chrono::milliseconds kProfileLockTimeout{1000};

// ---------------------------------------------------------------------------
// Parsing. Everything here works on code-page bytes. In the GBK family a
// trail byte can be any of 0x40..0xFE, so ']' and the ASCII letters may be
// the second half of a Chinese character: scanning and case folding step over
// double-byte characters as a whole. '=', ';', blanks and line ends are below
// 0x40 and never part of one.

// UTF-8 never puts an ASCII byte inside a character: there every byte steps alone.
bool CodePageIsUtf8() {
  static const bool utf8 = [] {
    std::string n;
    for (char c : CodePageName()) n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return n == "UTF-8" || n == "UTF8";
  }();
  return utf8;
}

std::size_t CharLength(std::string_view s, std::size_t pos) {
  if (CodePageIsUtf8()) return 1;
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  if (lead >= 0x81 && lead <= 0xFE && pos + 1 < s.size()) return 2;
  return 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Case-insensitive comparison of names: ASCII letters fold, double-byte
// characters compare byte for byte.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    std::size_t n = CharLength(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    i += n;
  }
  return true;
}

enum class LineKind { Other, Section, Key };

struct Line {
  std::string text;  // without its line end
  std::string eol;   // LF with the CRs before it, or CRs / nothing at the end of the file
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name (into text), trimmed
  std::size_t keyEnd = 0;  // for a key line: offset of its '='
};

void Classify(Line& line) {
  std::string_view t = line.text;
  std::size_t p = 0;
  while (p < t.size() && IsBlank(t[p])) ++p;
  if (p == t.size() || t[p] == ';') return;  // blank or comment
  if (t[p] == '[') {
    std::size_t q = p + 1;
    while (q < t.size() && t[q] != ']') q += CharLength(t, q);
    if (q >= t.size()) return;  // no closing bracket: not a header, kept as it is
    line.kind = LineKind::Section;
    line.name = Trim(t.substr(p + 1, q - p - 1));
    return;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos || Trim(t.substr(0, eq)).empty()) return;
  line.kind = LineKind::Key;
  line.name = Trim(t.substr(0, eq));
  line.keyEnd = eq;
}

// A line ends at LF, its CRs just before the LF belonging to the line end,
// or at the end of the file, where CRs alone are the line end too (a file cut
// after "K=v\r"). A CR inside a line stays in it.
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    std::size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? bytes.size() : nl;
    while (end > pos && bytes[end - 1] == '\r') --end;
    Line line;
    line.text = bytes.substr(pos, end - pos);
    line.eol = bytes.substr(end, next - end);
    pos = next;
    lines.push_back(std::move(line));
  }
  // Classify once the vector stops moving: names point into the texts.
  for (Line& l : lines) Classify(l);
  return lines;
}

// The line end new lines take: the file's first one with a LF ("\r\n" or
// "\n"); CR LF when the only one is a final CR; LF in a file without any.
std::string FileLineEnd(const std::vector<Line>& lines) {
  bool crOnly = false;
  for (const Line& l : lines) {
    if (l.eol.find('\n') != std::string::npos) return l.eol.size() >= 2 ? "\r\n" : "\n";
    if (!l.eol.empty()) crOnly = true;
  }
  return crOnly ? "\r\n" : "\n";
}

// Makes `l` end in a real line end before a line is put after it: a missing
// one becomes `eol`, a final CR becomes CR LF.
void Terminate(Line& l, const std::string& eol) {
  if (l.eol.empty()) l.eol = eol;
  else if (l.eol.back() != '\n') l.eol += '\n';
}

// Index of the first key line named `key` inside a section named `section`
// (every section of that name, in file order), or -1.
long FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.kind == LineKind::Section) {
      inSection = NamesEqual(l.name, section);
    } else if (inSection && l.kind == LineKind::Key && NamesEqual(l.name, key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

enum class ReadResult { Ok, Absent, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  // Not blocking: a pipe or a device in the file's place must not hang the
  // reader; anything but a regular file is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Absent : ReadResult::Failed;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::Failed;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return ReadResult::Ok;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write goes to: `requested`, or the file a symbolic link in its
// place names (a write goes through the link instead of replacing it).
bool ResolveTarget(const std::string& requested, std::string& target) {
  struct stat st{};
  if (lstat(requested.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(requested.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
    return true;
  }
  target = requested;
  return true;
}

// Writers of one file take the lock on ".<name>.lock" beside it: the file
// itself is replaced by every write, so a lock on it would not hold.
std::string LockPathFor(const std::string& path) { return DirName(path) + "/." + BaseName(path) + ".lock"; }

// Temporary files of writes that were killed between creating the file and
// renaming it over `path` (".<name>.XXXXXX", as mkostemp makes them). Only
// called with the lock held: every writer creates and renames its temporary
// file under it, so none found now belongs to a live writer.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = DirName(path);
  const std::string prefix = "." + BaseName(path) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view tail = name.substr(prefix.size());
    bool random = std::all_of(tail.begin(), tail.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    struct stat st{};
    if (!random || fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    unlinkat(dfd, e->d_name, 0);
  }
  closedir(d);
}

// Replaces `path` with `data`: temporary file in the same folder, flushed to
// disk, renamed over the old file. Whatever fails before the rename leaves the
// old file as it was. The temporary file is its owner's only (0600) while it
// fills, so one a crash leaves behind shows the settings to nobody else. A new
// file stays 0600; an existing one keeps its permission bits and, where we
// may, its owner.
bool ReplaceFile(const std::string& path, const std::string& data,
                 const std::function<void(const std::string& tempPath)>& beforeReplace) {
  struct stat st{};
  bool exists = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // The replacement must not overrule the file's own permission: a file
    // its owner made read-only stays as it is.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }

  std::string dir = DirName(path);
  std::string tmpl = dir + "/." + BaseName(path) + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const std::string temp = tmpl;
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  if (ok) {
    if (beforeReplace) beforeReplace(temp);
  }
  if (ok && exists) {
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* not ours to give away: keep ours */ }
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) ok = false;
  }
  if (close(fd) != 0) ok = false;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);  // the rename itself on disk; the new content is complete either way
    close(dfd);
  }
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name that could not be read back as itself (or would make a line mean
// something else) is refused rather than written.
bool ValidSectionName(std::string_view s) {
  return !Trim(s).empty() && !HasLineBreakOrNul(s) && s.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view s) {
  std::string_view t = Trim(s);
  return !t.empty() && !HasLineBreakOrNul(s) && s.find('=') == std::string_view::npos && t[0] != '[' &&
         t[0] != ';';
}

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key) {
  return GetProfileString(path, section, key, kProfileValueMaxBytes);
}

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::size_t maxBytes) {
  std::string cpSection, cpKey;
  if (!ToCodePage(Trim(section), cpSection) || !ToCodePage(Trim(key), cpKey)) return {};
  std::string bytes;
  if (ReadWholeFile(path, bytes) != ReadResult::Ok) return {};
  std::vector<Line> lines = SplitLines(bytes);
  long i = FindKey(lines, cpSection, cpKey);
  if (i < 0) return {};
  const Line& l = lines[static_cast<std::size_t>(i)];
  std::string_view value = std::string_view(l.text).substr(l.keyEnd + 1);
  value = value.substr(0, value.find('\0'));  // text ends at a zero byte
  value = Trim(value);
  return FromCodePageTruncated(value, maxBytes);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value,
                        const std::function<void(const std::string& tempPath)>& beforeReplace) {
  if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrNul(value)) return false;
  std::string cpSection, cpKey, cpValue;
  if (!ToCodePage(Trim(section), cpSection) || !ToCodePage(Trim(key), cpKey) || !ToCodePage(value, cpValue))
    return false;

  std::string target;
  if (!ResolveTarget(path, target)) return false;
  // The whole read-change-replace holds the lock, so that two writers of
  // different keys never lose each other's update.
  FileLock lock(LockPathFor(target), kProfileLockTimeout);
  if (!lock.held()) return false;
  RemoveStaleTemporaries(target);

  std::string bytes;
  ReadResult r = ReadWholeFile(target, bytes);
  if (r == ReadResult::Failed) return false;  // never overwrite what we could not read
  std::vector<Line> lines = SplitLines(bytes);

  // New lines follow the file's own line ends.
  const std::string eol = FileLineEnd(lines);

  long at = FindKey(lines, cpSection, cpKey);
  if (at >= 0) {
    Line& l = lines[static_cast<std::size_t>(at)];
    std::size_t keyStart = l.text.find_first_not_of(" \t");
    std::string keyText = l.text.substr(0, keyStart) + std::string(l.name);
    l.text = keyText + "=" + cpValue;
  } else {
    Line added;
    added.text = cpKey + "=" + cpValue;
    added.eol = eol;
    // After the last key of the first section of that name, or after its header.
    long header = -1, insertAfter = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == LineKind::Section) {
        if (header >= 0) break;
        if (NamesEqual(lines[i].name, cpSection)) header = insertAfter = static_cast<long>(i);
      } else if (header >= 0 && lines[i].kind == LineKind::Key) {
        insertAfter = static_cast<long>(i);
      }
    }
    if (header < 0) {
      if (!lines.empty()) Terminate(lines.back(), eol);
      Line head;
      head.text = "[" + cpSection + "]";
      head.eol = eol;
      lines.push_back(std::move(head));
      lines.push_back(std::move(added));
    } else {
      Line& before = lines[static_cast<std::size_t>(insertAfter)];
      if (before.eol.find('\n') == std::string::npos) {
        // The file's last line: it keeps ending the way it did (no line end,
        // or a final CR), the line before it gets a whole one.
        added.eol = before.eol;
        Terminate(before, eol);
      }
      lines.insert(lines.begin() + insertAfter + 1, std::move(added));
    }
  }

  std::string out;
  out.reserve(bytes.size() + cpKey.size() + cpValue.size() + cpSection.size() + 8);
  for (const Line& l : lines) {
    out += l.text;
    out += l.eol;
  }
  return ReplaceFile(target, out, beforeReplace);
}

std::string SystemDirectory() {
  const char* own = std::getenv("VARNOK_SYSTEM_DIR");
  if (own && *own) return own;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/varnok";
  return Home() + "/.config/varnok";
}

}  // namespace varnok::platform

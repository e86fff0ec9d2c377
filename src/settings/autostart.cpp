#include "settings/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/home_dir.h"
#include "platform/write_all.h"

namespace varnok::settings {
namespace {

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A string value of a desktop entry: backslashes doubled.
std::string EscapeString(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One quoted argument of Exec: inside the quotes `"`, `` ` ``, `$` and `\`
// take a backslash, and `%` is doubled (field codes); the string escape is
// applied on top.
std::string QuoteExecArgument(std::string_view s) {
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeString(quoted);
}

bool EnsureDirectory(const std::string& dir) {
  struct stat st{};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t pos = 0;
  while ((pos = dir.find('/', pos + 1)) != std::string::npos) {
    std::string part = dir.substr(0, pos);
    if (stat(part.c_str(), &st) != 0) mkdir(part.c_str(), 0755);
  }
  return mkdir(dir.c_str(), 0755) == 0 || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool RemoveIfThere(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

void SyncDirectory(const std::string& dir) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

}  // namespace

std::string AutostartDir() {
  return platform::ConfigHome() + "/autostart";
}

std::string AutostartEntryPath() { return AutostartDir() + "/" + kAutostartName + ".desktop"; }
std::string LegacyAutostartEntryPath() { return AutostartDir() + "/" + kLegacyAutostartName + ".desktop"; }

bool AutostartEntryExists() {
  struct stat st{};
  for (const std::string& path : {AutostartEntryPath(), LegacyAutostartEntryPath()})
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  return false;
}

std::string AutostartEntryText(const std::string& executable, const std::string& workingDir) {
  if (HasLineBreakOrNul(executable) || HasLineBreakOrNul(workingDir)) return {};
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Varnok\n";
  text += "Exec=" + QuoteExecArgument(executable) + "\n";
  text += "Path=" + EscapeString(workingDir) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool WriteAutostartEntry(const std::string& executable, const std::string& workingDir) {
  const std::string text = AutostartEntryText(executable, workingDir);
  if (text.empty() || executable.empty()) return false;
  const std::string dir = AutostartDir();
  if (!EnsureDirectory(dir)) return false;
  const std::string target = AutostartEntryPath();
  std::string temp = dir + "/." + kAutostartName + ".desktop.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0 && platform::WriteAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return RemoveIfThere(LegacyAutostartEntryPath());
}

bool RemoveAutostartEntry() {
  const bool entryGone = RemoveIfThere(AutostartEntryPath());
  return RemoveIfThere(LegacyAutostartEntryPath()) && entryGone;
}

bool TakeOverLegacyAutostartEntry() {
  const std::string legacy = LegacyAutostartEntryPath();
  struct stat st{};
  if (lstat(legacy.c_str(), &st) != 0) return errno == ENOENT;
  // link() fails when the entry is there: it is never replaced by the old one.
  if (link(legacy.c_str(), AutostartEntryPath().c_str()) != 0 && errno != EEXIST) return false;
  const bool gone = RemoveIfThere(legacy);
  SyncDirectory(AutostartDir());
  return gone;
}

}  // namespace varnok::settings

#include "support/charging/win32/wine_rig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The cached prefix: made once, in a folder beside it, then renamed.
bool EnsureCache(std::string* why) {
  const fs::path cache = WINE_PREFIX_CACHE;
  const int lock = ::open((cache.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (why) *why = "cannot lock " + cache.string() + ".lock";
    if (lock >= 0) ::close(lock);
    return false;
  }
  bool ok = fs::exists(cache / "system.reg");
  if (!ok) {
    const fs::path work = cache.string() + ".making";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "tmp", ec);
    const std::string env = "WINEPREFIX=" + Quote((work / "prefix").string()) + " TMPDIR=" +
                            Quote((work / "tmp").string()) +
                            " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LANG=zh_CN.UTF-8 DISPLAY= ";
    ok = Shell(env + "wineboot -i >/dev/null 2>&1") == 0 &&
         Shell(env +
               "wine reg add 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes' "
               "/v 'MS Shell Dlg' /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1") == 0 &&
         Shell(env +
               "wine reg add 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes' "
               "/v 'MS Shell Dlg 2' /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1") == 0 &&
         Shell(env + "wineserver -w") == 0 && fs::exists(work / "prefix" / "system.reg");
    if (ok) {
      fs::remove_all(cache, ec);
      fs::rename(work / "prefix", cache, ec);
      ok = !ec;
    }
    fs::remove_all(work, ec);
    if (!ok && why) *why = "wineboot could not make a prefix";
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

}  // namespace

bool WineAvailable(std::string* why) {
  if (Shell("command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1") != 0) {
    if (why) *why = "wine is not installed (packages wine, wine64)";
    return false;
  }
  if (!fs::exists(WINE_WATCHER_EXE) || !fs::exists(WINE_CHARGING_EXE)) {
    if (why) *why = "the Windows programs were not built (package gcc-mingw-w64-x86-64)";
    return false;
  }
  return true;
}

bool WinePrefix::Make(std::string* why) {
  if (!EnsureCache(why)) return false;
  std::error_code ec;
  fs::create_directories(dir_ / "tmp", ec);
  if (Shell("cp -a " + Quote(WINE_PREFIX_CACHE) + " " + Quote(path())) != 0) {
    if (why) *why = "cannot copy the cached prefix";
    return false;
  }
  setenv("WINEPREFIX", path().c_str(), 1);
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  setenv("LANG", "zh_CN.UTF-8", 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  made_ = true;
  return true;
}

WinePrefix::~WinePrefix() {
  if (!made_) return;
  // Every process of the prefix ends with its server; the folder (the
  // server's socket folder under tmp too) goes with dir_.
  Shell("WINEPREFIX=" + Quote(path()) + " TMPDIR=" + Quote((dir_ / "tmp").string()) + " wineserver -k >/dev/null 2>&1");
  Shell("WINEPREFIX=" + Quote(path()) + " TMPDIR=" + Quote((dir_ / "tmp").string()) + " wineserver -w >/dev/null 2>&1");
}

}  // namespace varnok::test

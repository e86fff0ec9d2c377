// Where Wine's loader and our watcher (varnok-winwatch.exe) are.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/wine/wine_programs.h"

namespace varnok::platform::wine {
namespace {

namespace fs = std::filesystem;

std::string OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

std::string FindWineLoader() {
  if (std::string l = OnPath("wine64"); !l.empty()) return l;
  if (::access("/usr/lib/wine/wine64", X_OK) == 0 && !OnPath("wine").empty()) return "/usr/lib/wine/wine64";
  return OnPath("wine");
}

std::string FindWatcherExe(const std::string& besideFile) {
  std::error_code ec;
  const fs::path beside = fs::path(besideFile).parent_path() / "varnok-winwatch.exe";
  if (!besideFile.empty() && fs::is_regular_file(beside, ec)) return beside.string();
  return {};
}

std::string FindWatcherExeForProgram(const std::string& binToLib) {
  std::error_code ec;
  const fs::path me = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  if (std::string exe = FindWatcherExe(me.string()); !exe.empty()) return exe;
  return FindWatcherExe((me.parent_path() / binToLib / "x").string());
}

}  // namespace varnok::platform::wine

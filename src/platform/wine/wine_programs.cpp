#include "platform/wine/wine_programs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace varnok::platform::wine {
namespace {

namespace fs = std::filesystem;

std::string ReadProcFile(pid_t pid, const char* what) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string EnvValue(const std::string& environ, const std::string& name) {
  const std::string key = name + "=";
  size_t at = 0;
  while (at < environ.size()) {
    const size_t end = environ.find('\0', at);
    const std::string_view var(environ.data() + at, (end == std::string::npos ? environ.size() : end) - at);
    if (var.substr(0, key.size()) == key) return std::string(var.substr(key.size()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// The Windows file name at the start of a Wine process's command line.
std::string ProgramName(const std::string& cmdline) {
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  const size_t slash = first.find_last_of("\\/");
  if (slash != std::string::npos) first = first.substr(slash + 1);
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  return first;
}

bool IsWineService(const std::string& name) {
  static const std::array<const char*, 12> kServices = {
      "services.exe", "explorer.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe",
      "conhost.exe", "wineboot.exe", "start.exe", "rundll32.exe", "tabtip.exe", "varnok-winwatch.exe"};
  return std::find_if(kServices.begin(), kServices.end(), [&](const char* s) { return name == s; }) !=
         kServices.end();
}

}  // namespace

bool IsWineProcess(pid_t pid, std::string* prefix, std::string* name, std::string* tmpdir) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  const std::string base = exe.filename().string();
  if (base != "wine64-preloader" && base != "wine-preloader" && base != "wine64" && base != "wine") return false;
  if (prefix) *prefix = PrefixOf(pid);
  if (name) *name = ProgramName(ReadProcFile(pid, "cmdline"));
  if (tmpdir) *tmpdir = EnvValue(ReadProcFile(pid, "environ"), "TMPDIR");
  return true;
}

std::string PrefixOf(pid_t pid) {
  const std::string environ = ReadProcFile(pid, "environ");
  std::string prefix = EnvValue(environ, "WINEPREFIX");
  if (prefix.empty()) {
    std::string home = EnvValue(environ, "HOME");
    if (home.empty()) {
      const char* h = std::getenv("HOME");
      home = h ? h : "";
    }
    prefix = home + "/.wine";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

bool PrefixExists(const std::string& prefix) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(prefix) / "system.reg", ec) && fs::is_directory(fs::path(prefix) / "drive_c", ec);
}

std::optional<WineProgram> WineProgramOf(pid_t pid) {
  struct stat st {};
  WineProgram p;
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::getuid() ||
      !IsWineProcess(pid, &p.prefix, &p.name, &p.tmpdir) || IsWineService(p.name))
    return std::nullopt;
  p.pid = pid;
  return p;
}

std::vector<WineProgram> FindWinePrograms(const std::string& display) {
  return WineProgramFinder().Find(display);
}

std::vector<WineProgram> WineProgramFinder::Find(const std::string& display) {
  constexpr int kForgetEvery = 20;
  if (++scans_ % kForgetEvery == 0) known_.clear();
  std::vector<WineProgram> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  std::map<pid_t, Known> seen;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    auto it = known_.find(pid);
    if (it == known_.end()) {
      Known k;
      if (std::optional<WineProgram> p = WineProgramOf(pid)) {
        k.wine = true;
        k.program = std::move(*p);
        k.display = EnvValue(ReadProcFile(pid, "environ"), "DISPLAY");
      }
      it = known_.emplace(pid, std::move(k)).first;
    }
    if (it->second.wine && (display.empty() || it->second.display == display)) out.push_back(it->second.program);
    seen.emplace(pid, std::move(it->second));
  }
  ::closedir(d);
  known_ = std::move(seen);
  return out;
}

}  // namespace varnok::platform::wine

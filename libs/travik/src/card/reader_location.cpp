#include "card/reader_location.h"

#include <cstdlib>

#include "platform/profile.h"

namespace travik {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string SystemDir() { return varnok::platform::SystemDirectory(); }

std::string SettingsFilePath() {
  std::string dir = SystemDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + "ZaviVU.Ini";
}

std::string SettingsValue(std::string_view section, std::string_view key) {
  return varnok::platform::GetProfileString(SettingsFilePath(), section, key);
}

std::string ReaderBaseDir() {
  std::string dir = SettingsValue("SysMode", "ReaderDir");
  if (dir.empty()) dir = Env("VARNOK_READER_DIR");
  if (dir.empty()) dir = SystemDir() + "/readers";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

int ReaderIndexFromSettings() {
  const std::string v = SettingsValue("AUTOINPUT", "IDXComm");
  const long n = std::strtol(v.c_str(), nullptr, 10);
  return n < 0 || n > 0x7FFFFFFFL ? -1 : static_cast<int>(n);  // -1: no such reader
}

std::string ReaderFolder(int n) {
  if (n < 0) return {};
  return ReaderBaseDir() + "/" + std::to_string(n);
}

std::optional<int> ParseReaderNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace travik

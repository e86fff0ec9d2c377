#include "card/reader_location.h"

#include <cctype>
#include <cstdlib>

#include "card/card_file.h"
#include "platform/codepage.h"

namespace travik {
namespace {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string SystemDir() {
  std::string dir = Env("VARNOK_SYSTEM_DIR");
  if (!dir.empty()) return dir;
  const std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg + "/varnok";
  return Env("HOME") + "/.config/varnok";
}

std::string SettingsFilePath() {
  std::string dir = SystemDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + "ZaviVU.Ini";
}

std::string SettingsValue(std::string_view section, std::string_view key) {
  std::string bytes, error;
  if (!ReadWholeFile(SettingsFilePath(), bytes, error, nullptr, 4 * 1024 * 1024)) return {};
  std::string_view text(bytes);
  bool inSection = false, sectionSeen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      if (inSection) return {};  // the first section of that name ended without the key
      inSection = !sectionSeen && SameName(name, section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameName(Trim(line.substr(0, eq)), key)) continue;
    std::string utf8;
    if (!varnok::platform::FromCodePage(Trim(line.substr(eq + 1)), utf8)) return {};
    return utf8;
  }
  return {};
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

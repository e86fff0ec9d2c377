#include "log/run_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log_folder.h"

namespace varnok::log {
namespace {

// Length of the UTF-8 sequence starting at `pos`, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) {
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || pos + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 0;
  return n;
}

// The text in the code page. A character the code page cannot hold becomes
// '?': the rest of the line is worth more than the exact character.
std::string ToLogBytes(std::string_view utf8) {
  std::string out;
  if (platform::ToCodePage(utf8, out)) return out;
  out.clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t n = Utf8SequenceLength(utf8, pos);
    std::string cp;
    if (n > 0 && platform::ToCodePage(utf8.substr(pos, n), cp)) {
      out += cp;
    } else {
      out += '?';
    }
    pos += n > 0 ? n : 1;
  }
  return out;
}

std::string Format(const std::tm& tm, const char* format) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

int WriteLog(std::string_view text, int32_t level) {
  try {
    const platform::TimePoint now = platform::CurrentClock().Now();
    const std::tm tm = platform::LocalTime(now);
    const std::string active = kActiveLog;

    if (platform::FileSize(active) > kRotateAboveBytes) {
      CleanLogFolder(std::string(kLogFolder) + "/", kLogAgeDays);
      // The active file goes only once the dated copy holds all of it; the
      // append below then starts it afresh. The copy is a new file, so its age
      // counts from this rotation, not from when the active file was begun.
      // When the copy fails the old file simply grows on, and the next line
      // tries again.
      const std::string dated = std::string(kLogFolder) + "/RidoZERA" + Format(tm, "%Y%m%d%H%M%S") + ".log";
      if (platform::CopyReplacing(active, dated)) platform::RemoveFile(active);
    }

    std::string line = Format(tm, "%Y-%m-%d %H:%M:%S");
    line += '|';
    line += std::to_string(level);
    line += '|';
    line += ToLogBytes(text);
    line += "\r\n";
    platform::AppendToFile(active, line);
  } catch (...) {
    // The log never fails its caller.
  }
  return 1;
}

void CleanLogFolder(const std::string& folder, int days) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  const platform::TimePoint now = platform::CurrentClock().Now();
  for (const platform::FolderFile& f : platform::ListRegularFiles(prefix.empty() ? "." : prefix)) {
    const std::string path = prefix + f.name;
    if (platform::SameFile(path, kActiveLog)) continue;
    // Whole days, the fraction cut off toward zero; creation time to the second.
    auto created = std::chrono::floor<std::chrono::seconds>(f.created);
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - created).count();
    long long wholeDays = age / 86400;
    if (wholeDays > days) platform::RemoveFile(path);  // one that will not go is skipped
  }
}

void LogComError(std::string_view label, const ComError& error) {
  try {
    std::string text;
    if (!label.empty()) text = std::string(label);
    if (error.hasDescription && !error.description.empty()) {
      if (!text.empty()) text += ' ';
      text += error.description;
    }
    WriteLog(text, kLevelComError);
  } catch (...) {
  }
}

}  // namespace varnok::log

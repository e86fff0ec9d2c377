#include "log/run_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_lock.h"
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

void Step(const RunLogOptions& options, RotationStep step, const std::string& dated) {
  if (options.onRotationStep) options.onRotationStep(step, dated);
}

// Serialises the threads of this process; the lock file serialises processes.
std::mutex g_writeMutex;

// How long a line waits for another process's lock before it is dropped.
constexpr std::chrono::milliseconds kLockTimeout{1000};
constexpr int kMaxSameSecondCopies = 1000;

const std::string kFolder = std::string(kLogFolder) + "/";
const std::string kDatedPrefix = "RidoZERA";
constexpr std::string_view kPendingSuffix = ".rotating";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A rotation first sets the active file aside as ".<dated name>.rotating",
// then copies it to the dated name and removes it. Found later, it tells
// which copy a crash interrupted.
std::string PendingName(const std::string& datedName) { return "." + datedName + std::string(kPendingSuffix); }

bool IsPendingName(std::string_view name) {
  return StartsWith(name, "." + kDatedPrefix) && EndsWith(name, ".log" + std::string(kPendingSuffix));
}

// A copy's temporary file, ".<dated name>.XXXXXX".
bool IsCopyTemporary(std::string_view name) {
  if (!StartsWith(name, "." + kDatedPrefix) || name.size() < 8) return false;
  std::string_view head = name.substr(0, name.size() - 7), tail = name.substr(name.size() - 6);
  if (!EndsWith(head, ".log") || name[name.size() - 7] != '.') return false;
  for (char c : tail)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Finishes what a writer killed in the middle of a rotation left: a set-aside
// file whose copy exists goes, one whose copy does not is copied first; the
// copy's temporary files go. Runs under the lock, where nobody else rotates.
void FinishInterruptedRotations() {
  for (const platform::FolderFile& f : platform::ListRegularFiles(kFolder)) {
    const std::string path = kFolder + f.name;
    if (IsCopyTemporary(f.name)) {
      platform::RemoveFile(path);
    } else if (IsPendingName(f.name)) {
      const std::string dated = kFolder + f.name.substr(1, f.name.size() - 1 - kPendingSuffix.size());
      if (platform::PathExists(dated) || platform::CopyToNewFile(path, dated)) platform::RemoveFile(path);
    }
  }
}

// The first free name for a copy made at `stamp`: RidoZERA<stamp>.log, then
// RidoZERA<stamp>-1.log and so on. Empty when all are taken.
std::string FreeDatedName(const std::string& stamp) {
  for (int n = 0; n < kMaxSameSecondCopies; ++n) {
    std::string name = kDatedPrefix + stamp + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".log";
    if (!platform::PathExists(kFolder + name) && !platform::PathExists(kFolder + PendingName(name))) return name;
  }
  return {};
}

void Rotate(const std::string& stamp, const RunLogOptions& options) {
  const std::string active = kActiveLog;
  FinishInterruptedRotations();
  CleanLogFolder(kFolder, kLogAgeDays, options);
  const std::string name = FreeDatedName(stamp);
  if (name.empty()) return;
  const std::string dated = kFolder + name;
  const std::string pending = kFolder + PendingName(name);
  // Set aside first: the copy is then made from a file nobody appends to,
  // and the pending name says which copy it is for should we die meanwhile.
  if (!platform::RenameFile(active, pending)) return;
  Step(options, RotationStep::Renamed, dated);
  // The copy is a new file, so its age counts from this rotation, not from
  // when the active file was begun.
  if (!platform::CopyToNewFile(pending, dated)) {
    // The old file simply grows on, and the next line tries again.
    platform::RenameFile(pending, active);
    return;
  }
  Step(options, RotationStep::Copied, dated);
  platform::RemoveFile(pending);
}

}  // namespace

int WriteLog(std::string_view text, int32_t level, const RunLogOptions& options) {
  try {
    std::lock_guard guard(g_writeMutex);
    const platform::TimePoint now = options.clock.Now();
    const std::tm tm = platform::LocalTime(now);
    const std::string active = kActiveLog;

    // Without a lock file (no folder, or one we may not write) nobody can
    // rotate here either; a holder that keeps the lock for a second costs
    // this line.
    platform::FileLock lock(kLogLock, kLockTimeout, 0644);
    if (lock.state() == platform::FileLock::State::TimedOut) return 1;

    const long long size = platform::FileSize(active);
    if (size > kRotateAboveBytes) {
      Rotate(Format(tm, "%Y%m%d%H%M%S"), options);
    } else if (size < 0 && lock.held()) {
      // The active file is missing when it has just been rotated, or when a
      // crash interrupted a rotation: then its lines are still set aside.
      FinishInterruptedRotations();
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

void CleanLogFolder(const std::string& folder, int days, const RunLogOptions& options) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  const platform::TimePoint now = options.clock.Now();
  for (const platform::FolderFile& f : platform::ListRegularFiles(prefix.empty() ? "." : prefix)) {
    const std::string path = prefix + f.name;
    if (platform::SameFile(path, kActiveLog) || platform::SameFile(path, kLogLock)) continue;
    if (IsPendingName(f.name)) continue;  // lines not yet in their dated copy
    // Whole days, the fraction cut off toward zero; creation time to the second.
    std::optional<platform::TimePoint> given;
    if (options.creationTime) given = options.creationTime(path);
    auto created = std::chrono::floor<std::chrono::seconds>(given.value_or(f.created));
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - created).count();
    long long wholeDays = age / 86400;
    if (wholeDays > days) platform::RemoveFile(path);  // one that will not go is skipped
  }
}

}  // namespace varnok::log

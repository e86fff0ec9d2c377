#pragma once
// The run log Log/RidoZERA.log: one line per entry, opened, appended and
// closed for every line, rotated into dated copies above 800000 bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace varnok::log {

inline constexpr const char* kLogFolder = "Log";
inline constexpr const char* kActiveLog = "Log/RidoZERA.log";
// The writers' lock: every process that logs into the folder takes it around
// its line, and a rotation happens only under it.
inline constexpr const char* kLogLock = "Log/.RidoZERA.lock";
inline constexpr long kRotateAboveBytes = 800000;
inline constexpr int kLogAgeDays = 5;

// Levels in use.
inline constexpr int32_t kLevelPhoto = 9;
inline constexpr int32_t kLevelConnect = 10;
inline constexpr int32_t kLevelScanWorker = 11;  // the scan worker's and the reader's state
inline constexpr int32_t kLevelOperator = 12;    // who is logged in
inline constexpr int32_t kLevelDeduction = 11;  // the debits, their rows and their sending
inline constexpr int32_t kLevelComError = 100;

// The steps of a rotation.
enum class RotationStep {
  Renamed,  // the active file has been set aside under its pending name
  Copied,   // the dated copy is complete, the set-aside file still there
};

// What a writer of the log works with besides the folder. The default is
// the program's: the system clock, and nothing runs in between.
struct RunLogOptions {
  RunLogOptions() = default;
  explicit RunLogOptions(const platform::Clock& c) : clock(c) {}
  // The lines' time stamps, the dated copies' names and the clean-up's ages.
  const platform::Clock& clock = platform::SystemClock();
  // Runs at each step of a rotation; `dated` is the copy's path. A crash
  // test stops the writer there.
  std::function<void(RotationStep step, const std::string& dated)> onRotationStep;
  // The creation time the clean-up takes for a file of the folder, by its
  // path ("Log/old.log"); nothing: the file's own. File systems that keep a
  // birth time let nobody set it, so a test of the ages gives them here.
  std::function<std::optional<platform::TimePoint>(const std::string& path)> creationTime;
};

// Appends "time|level|text\r\n" in the code page. Always returns 1; a line
// that cannot be written is dropped (so is one whose writer waited a second
// for another process's lock). The appends and rotations of all threads and
// of all processes logging into the folder are serialised: a rotation never
// loses or doubles a line, and a second rotation in the same second makes
// RidoZERA<stamp>-1.log (then -2, ...) instead of replacing the first copy.
// A rotation that a crash interrupted is finished by the next writer.
int WriteLog(std::string_view text, int32_t level, const RunLogOptions& options = {});

// Deletes the files of `folder` (ending in '/') older than `days` whole days,
// except the active log, the writers' lock, a rotation's set-aside file and
// directories; a file that cannot be deleted is skipped.
void CleanLogFolder(const std::string& folder, int days, const RunLogOptions& options = {});

}  // namespace varnok::log

#pragma once
// The run log Log/RidoZERA.log: one line per entry, opened, appended and
// closed for every line, rotated into dated copies above 800000 bytes.
#include <cstdint>
#include <string>
#include <string_view>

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
inline constexpr int32_t kLevelComError = 100;

// Appends "time|level|text\r\n" in the code page. Always returns 1; a line
// that cannot be written is dropped (so is one whose writer waited a second
// for another process's lock). The appends and rotations of all threads and
// of all processes logging into the folder are serialised: a rotation never
// loses or doubles a line, and a second rotation in the same second makes
// RidoZERA<stamp>-1.log (then -2, ...) instead of replacing the first copy.
// A rotation that a crash interrupted is finished by the next writer.
int WriteLog(std::string_view text, int32_t level);

// Deletes the files of `folder` (ending in '/') older than `days` whole days,
// except the active log, the writers' lock, a rotation's set-aside file and
// directories; a file that cannot be deleted is skipped.
void CleanLogFolder(const std::string& folder, int days);

}  // namespace varnok::log

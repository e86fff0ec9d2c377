// Stand-in for the run log until its implementation lands: the same line
// format in the same file, so the tests read the log the same way. A real
// definition, when linked in, takes precedence.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "log/run_log.h"
#include "platform/codepage.h"

namespace varnok::log {

__attribute__((weak)) int WriteLog(std::string_view text, int32_t level) {
  std::string bytes;
  if (!platform::ToCodePage(text, bytes)) return 1;
  std::error_code ec;
  if (!std::filesystem::is_directory(kLogFolder, ec)) return 1;
  std::FILE* f = std::fopen(kActiveLog, "ab");
  if (!f) return 1;
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(f, "%s|%d|%s\r\n", stamp, static_cast<int>(level), bytes.c_str());
  std::fclose(f);
  return 1;
}

}  // namespace varnok::log

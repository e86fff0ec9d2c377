#pragma once
// The program's command line, handled before any window system is touched:
// --help and --version print and end the program, anything unknown is a
// usage error (exit status 2).
#include <optional>
#include <string>

namespace varnok::app {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDisplay = 1;

struct CommandLine {
  std::optional<int> exitNow;  // set: end with this status (text already printed)
  std::string display;         // --display, empty when not given
};

// Prints help, version and usage errors itself (stdout, stderr).
CommandLine ParseCommandLine(int argc, char** argv);

}  // namespace varnok::app

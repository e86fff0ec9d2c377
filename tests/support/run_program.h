#pragma once
// Runs another program of ours as a user would (no shell in between), with
// a chosen environment and current directory, and collects what it said.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnok::test {

struct ProgramRun {
  int exit = -1;  // -1 when it did not end by itself (signal, time-out)
  std::string out, err;
};

struct ProgramOptions {
  // Added to (or, with an empty optional, removed from) this process's
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;       // empty: the test's own
  int timeoutMs = 60000;  // then the program is killed
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// A shell command line (sh -c); its exit status (-1 when it did not exit),
// and in `out` what it wrote to its standard output.
int RunShell(const std::string& command, std::string* out = nullptr);

}  // namespace varnok::test

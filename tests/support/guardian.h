#pragma once
// A clean-up that runs however the test process ends, kill -9 included: a
// shell of its own session waits for the process (the writing end of a pipe
// closing), then runs a script that removes what the process left.
#include <sys/types.h>

#include <string>

namespace varnok::test {

class Guardian {
 public:
  Guardian() = default;
  ~Guardian() { Finish(); }
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;

  // Starts the shell that runs `script` (sh syntax, from "/") once this
  // process has ended or Finish() is called. False when it cannot start.
  bool Start(const std::string& script);
  // Runs the clean-up now and waits for it.
  void Finish();

 private:
  int pipe_ = -1;
  pid_t pid_ = -1;
};

}  // namespace varnok::test

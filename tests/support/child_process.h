#pragma once
// A program the test starts and keeps (an input method, a text window): in a
// process group of its own, its standard output going to a descriptor of the
// test's or to /dev/null, its errors to /dev/null; stopped when the object
// goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace varnok::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (searched in PATH) with this process's environment.
  // With `ownSession`, in a session of its own, as a desktop's daemons run:
  // where the kernel groups the scheduling by session, it then gets a share
  // of the CPU of its own rather than one of the test's (whose load
  // generators would starve it).
  bool Start(const std::vector<std::string>& args, int stdoutFd = -1, bool ownSession = false);
  // SIGTERM to the group, SIGKILL after two seconds; waits for the end.
  void Stop();
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What a child writes first on the pipe read through `fd`, up to its first
// newline (or the pipe's end), each byte awaited up to `ms`; `fd` is closed.
// For a program that says it is ready (an address, a number, a window) in
// one line.
std::string ReadFirstLine(int fd, int ms);

}  // namespace varnok::test

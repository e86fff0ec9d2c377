#pragma once
// Writing where the reader may have gone without the signal that would end
// the program.
#include <signal.h>

namespace varnok::platform {

// Keeps SIGPIPE from ending the process while this thread writes to a pipe
// or socket whose other end may have gone (a helper that has ended, a
// socket a watchdog has shut): blocked in this thread for the scope, and a
// SIGPIPE raised meanwhile is taken off before the old mask returns, so the
// write fails with EPIPE instead.
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
  bool wasPending_ = false;
  bool blocked_ = false;
};

}  // namespace varnok::platform

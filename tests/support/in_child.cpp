#include "support/in_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/poll_until.h"

namespace varnok::test {
namespace {

[[noreturn]] void RunAndExit(const std::function<int()>& body) {
  int code = 125;
  try {
    code = body();
  } catch (...) {
    // The exception must not unwind into the test framework's copy in the child.
  }
  _exit(code);
}

// Waits for `pid` until `deadline`, kills it then; its wait status.
int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  const int left = static_cast<int>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  if (!PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, left, 5)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

constexpr int kNotStarted = 127 << 8;  // as a child that could not run would end

}  // namespace

int InChildProcess(const std::function<int()>& body, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const pid_t pid = fork();
  if (pid < 0) return kNotStarted;
  if (pid == 0) RunAndExit(body);
  return Reap(pid, deadline);
}

std::vector<int> InChildrenTogether(int n, const std::function<int(int)>& body, int timeoutMs) {
  int go[2];
  if (pipe(go) != 0) return std::vector<int>(static_cast<std::size_t>(n), kNotStarted);
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // end of file once the parent lets go: all start together
      RunAndExit([&] { return body(i); });
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<int> statuses;
  for (pid_t pid : pids) statuses.push_back(pid < 0 ? kNotStarted : Reap(pid, deadline));
  return statuses;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace varnok::test

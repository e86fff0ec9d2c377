#pragma once
// Code of a test run in child processes: one that may crash, be killed or
// hold a lock, or several writers that contend for one file, started at the
// same moment. Each child ends with what its body returns (or _exit's
// itself); the parent gets wait statuses, as waitpid gives them. Every wait
// has a deadline: a child still running then is killed (SIGKILL).
#include <functional>
#include <type_traits>
#include <vector>

namespace varnok::test {

inline constexpr int kChildTimeoutMs = 120000;

// Runs `body` in a child process; its wait status.
int InChildProcess(const std::function<int()>& body, int timeoutMs = kChildTimeoutMs);

template <typename F>
int InChild(F body, int timeoutMs = kChildTimeoutMs) {
  return InChildProcess(
      [&]() -> int {
        if constexpr (std::is_void_v<decltype(body())>) {
          body();
          return 0;
        } else {
          return body();
        }
      },
      timeoutMs);
}

// Runs `body(i)` for each i below `n` in a child process of its own; the
// children start together once all are forked. Their wait statuses, in
// the order of i.
std::vector<int> InChildrenTogether(int n, const std::function<int(int)>& body, int timeoutMs = kChildTimeoutMs);

// The exit code a wait status holds; -1 when the child was ended by a signal.
int ExitCode(int status);

}  // namespace varnok::test

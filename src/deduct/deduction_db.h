#pragma once
// Where the deduction's rows go: a job run on the identity database's
// connection. The job is a plain function of the connection, so it does not
// care which thread runs it.
#include <functional>

namespace varnok::verify {
class AdoConnection;
}

namespace varnok::deduct {

class DeductionDb {
 public:
  virtual ~DeductionDb() = default;
  // Raises verify::ComError on a data-access error. A job owns what it uses
  // (captures by value or through shared pointers): one not answered in time
  // may still run after Run has returned.
  using Job = std::function<void(verify::AdoConnection&)>;
  enum class Outcome {
    Done,          // the job ran to its end
    NotConnected,  // no connection (after trying to connect when asked to)
    Failed,        // the job raised a data-access error (already logged)
    TimedOut,      // no answer in time; whether the job committed is unknown
  };
  // Runs `job` on the connection. With `connect`, a closed connection is
  // opened first (its own failure is reported by the connection). A failure
  // is handed to verify::LogComError with `label`.
  virtual Outcome Run(const Job& job, bool connect, const char* label) = 0;
  virtual bool Connected() const = 0;
};

}  // namespace varnok::deduct

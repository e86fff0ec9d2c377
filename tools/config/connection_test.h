#pragma once
// varnok-config test: logs in to the identity database, the staff database
// and the web service with what the settings file holds, as the program
// would, each within its time-out, and says what it reached, how long that
// took and, on a failure, the driver's own words. No password is shown.
#include <optional>
#include <string>
#include <vector>

namespace varnok::tools {

enum class ConnectionTarget { Identity, Staff, Web };

struct ConnectionReport {
  bool ok = false;
  std::string line;  // one line for the administrator
};

// The target of a name on the command line ("identity", "staff", "web").
std::optional<ConnectionTarget> ConnectionTargetNamed(const std::string& name);

// The targets the settings use: the identity database with DBConfirm bit 2,
// the web service with bit 1, the staff database with LOGIN.
std::vector<ConnectionTarget> TargetsInUse();

// `timeoutSeconds` above 0 replaces the configured time-outs.
ConnectionReport TestConnection(ConnectionTarget target, int timeoutSeconds);

}  // namespace varnok::tools

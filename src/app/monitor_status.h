#pragma once
// Why the charging-program monitor could not start, for the run log line
// written when StartHook returns 0.
#include <string>

namespace varnok::app {

// Looks at what the monitor needs (the accessibility bus) and names what is
// missing; a general text when everything is there.
std::string MonitorStartFailure();

}  // namespace varnok::app

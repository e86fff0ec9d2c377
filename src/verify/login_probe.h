#pragma once
// A log-in that tells why it failed, made just before the Qt SQL driver's
// own.
//
// Qt's drivers do not pass on why a log-in failed: the PostgreSQL driver
// gives no SQLSTATE, the ODBC driver only the native code of the last of the
// driver's records (FreeTDS: 0 for "Unable to connect to data source", after
// the record that says 18456). These log-ins read what the server said: the
// SQLSTATE from libpq's verbose error form, every ODBC diagnostic record.
// Each is bounded by `timeoutSeconds` (a server that accepts and never
// answers included) and closes its connection before it returns.
#include <string>
#include <vector>

namespace varnok::verify {

struct LoginProbe {
  bool ok = false;
  // Of a failure: the codes the driver gave (PostgreSQL: the SQLSTATE;
  // ODBC: each record's SQLSTATE and native code), the first one first.
  std::vector<std::string> codes;
  std::string message;  // the driver's text of the failure, without the codes
};

// Empty `host` / `port` leave libpq's defaults.
LoginProbe TryPgLogin(const std::string& host, const std::string& port, const std::string& database,
                      const std::string& user, const std::string& password, int timeoutSeconds);

// `connectionString` as handed to the ODBC driver manager.
LoginProbe TryOdbcLogin(const std::string& connectionString, int timeoutSeconds);

}  // namespace varnok::verify

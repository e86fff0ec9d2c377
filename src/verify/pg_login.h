#pragma once
// A log-in to a PostgreSQL server through libpq that tells why it failed.
//
// Qt's PostgreSQL driver gives no SQLSTATE for a failed log-in, only the
// text; the server sends one all the same (28P01 for a wrong password). This
// log-in asks libpq for the verbose error form, which carries the code, and
// gives both back. It is bounded by `timeoutSeconds` in all (a server that
// accepts and never answers included) and closes its connection before it
// returns.
#include <string>

namespace varnok::verify {

struct PgLoginResult {
  bool ok = false;
  std::string sqlState;  // of a failure the server reported; empty otherwise
  std::string message;   // libpq's text of the failure, without the code
};

// Empty `host` / `port` leave libpq's defaults.
PgLoginResult TryPgLogin(const std::string& host, const std::string& port, const std::string& database,
                         const std::string& user, const std::string& password, int timeoutSeconds);

}  // namespace varnok::verify

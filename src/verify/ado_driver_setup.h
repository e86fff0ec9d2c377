#pragma once
// How a connection is set up for each Qt SQL driver: what the driver is
// given from the connection string's attributes, the log-in of our own that
// tells a refused log-in from a server that is not there
// (verify/login_probe.h), and what follows once the driver is open.
#include <string>

#include "verify/ado_provider.h"
#include "verify/connection_string.h"
#include "verify/com_error.h"

class QSqlDatabase;

namespace varnok::verify {

struct LogInRequest {
  std::string provider;  // as the connection string names it
  ProviderDriver driver;
  std::string user, password, catalog, source;
  int connectTimeout = 0;  // seconds
  int commandTimeout = 0;  // seconds
};

// What the attributes say to log in with; non-empty `user` / `password`
// replace the string's User ID / Password. `driver` and the time-outs are
// left to the caller.
LogInRequest ReadLogInRequest(const ConnectionAttributes& attrs, const std::string& user,
                              const std::string& password);

// Sets `db` up for the log-in, by the request's Qt SQL driver (one function
// per driver below). A log-in that cannot go ahead (a missing database file,
// a port that is not a number, a log-in our own probe saw fail, a NUL in a
// value, an unknown driver) raises ComError; its description may still
// hold the password: the caller scrubs it.
void SetUpDriver(QSqlDatabase& db, const LogInRequest& r);
void SetUpSqlite(QSqlDatabase& db, const LogInRequest& r);
void SetUpPostgres(QSqlDatabase& db, const LogInRequest& r);
void SetUpOdbc(QSqlDatabase& db, const LogInRequest& r);

// What a driver needs once open (PostgreSQL: the server's statement
// time-out); raises ComError as SetUpDriver does.
void FinishDriverSetUp(QSqlDatabase& db, const LogInRequest& r);

}  // namespace varnok::verify

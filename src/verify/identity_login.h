#pragma once
// What a log-in to the identity database is made with, read from the
// settings file at the moment of use: DBServerName, Database, DBUSER and
// DBPWD (unscrambled) of section AUTOINPUT, and the hand-set keys DBProvider,
// DBConnectTimeout and DBQueryTimeout of section SysMode. The program's
// connection and the administrator's connection test both log in with it.
#include <string>

namespace varnok::verify {

inline constexpr const char* kDefaultIdentityProvider = "SQLOLEDB.1";
inline constexpr int kDefaultIdentityConnectTimeout = 20;
inline constexpr int kDefaultIdentityQueryTimeout = 30;

struct IdentityLogin {
  bool complete = false;  // all four connection keys are set
  std::string server, catalog, provider;
  std::string connectionString;  // holds the password: never logged or shown
  int connectSeconds = 0, querySeconds = 0;
  // Changes whenever anything the log-in is made with changes.
  std::string Key() const {
    return connectionString + "\n" + std::to_string(connectSeconds) + "\n" + std::to_string(querySeconds);
  }
};

// `defaultConnectSeconds` applies while DBConnectTimeout is not set.
IdentityLogin ReadIdentityLogin(int defaultConnectSeconds);

// A positive integer of section SysMode, else `fallback`.
int PositiveSysModeSetting(const char* key, int fallback);

}  // namespace varnok::verify

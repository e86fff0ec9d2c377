#pragma once
// The staff check: the typed staff code and password against the card
// system's staff table BASE_EMP, on a connection of its own that lives for
// the one check.
//
// The connection comes from SERVER (data source), USER and CODE of section
// AUTOINPUT, stored scrambled and unscrambled at each check; their plain
// texts live only for the call. The provider is "MSDAORA.1" (Oracle through
// ODBC); the hand-set keys of verify/ado_provider.h for that name point it
// elsewhere (Provider.MSDAORA.1=QSQLITE makes SERVER a database file,
// Provider.MSDAORA.1=QPSQL makes it "host:port", OdbcDriver.MSDAORA.1 names
// the ODBC driver). Hand-set time-outs of section SysMode, in seconds:
//   LoginConnectTimeout  to log in (default 15)
//   LoginQueryTimeout    for the query (default 30)
//
// The check blocks for the database round trip: run it off the window
// thread. It may run on any thread; its connection is created, used and
// closed on the calling thread.
#include <cstdint>
#include <string>

namespace varnok::login {

inline constexpr const char* kKeyServer = "SERVER";
inline constexpr const char* kKeyUser = "USER";
inline constexpr const char* kKeyCode = "CODE";
inline constexpr const char* kKeyConnectTimeout = "LoginConnectTimeout";
inline constexpr const char* kKeyQueryTimeout = "LoginQueryTimeout";
inline constexpr int kDefaultConnectTimeout = 15;
inline constexpr int kDefaultQueryTimeout = 30;

struct StaffCheck {
  bool accepted = false;  // a row matched and its EMPCARDNO is above 0
  bool dbError = false;   // a data-access error ended the check (logged)
  int32_t cardNo = -1;    // EMPCARDNO of the accepted operator
};

// Every data-access error is caught, written to the run log labelled
// "登录失败..." and reported through dbError; the connection is closed on
// every path.
StaffCheck CheckOperator(const std::string& staffCode, const std::string& password);

}  // namespace varnok::login

#include "verify/login_probe.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <vector>

namespace varnok::verify {
namespace {

bool IsCodeByte(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The verbose form puts the SQLSTATE after the severity: "FATAL:  28P01: ...".
// Takes the first such code out of `text` and returns it.
std::string TakeSqlState(std::string& text) {
  for (size_t at = text.find(":  "); at != std::string::npos; at = text.find(":  ", at + 1)) {
    const size_t code = at + 3;
    if (code + 6 > text.size() || text[code + 5] != ':') continue;
    bool all = true;
    for (size_t i = 0; i < 5; ++i) all = all && IsCodeByte(text[code + i]);
    if (!all) continue;
    std::string state = text.substr(code, 5);
    text.erase(code, 6);
    if (code < text.size() && text[code] == ' ') text.erase(code, 1);
    return state;
  }
  return {};
}

}  // namespace

LoginProbe TryPgLogin(const std::string& host, const std::string& port, const std::string& database,
                      const std::string& user, const std::string& password, int timeoutSeconds) {
  std::vector<const char*> keys, values;
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    keys.push_back(key);
    values.push_back(value.c_str());
  };
  add("host", host);
  add("port", port);
  add("dbname", database);
  add("user", user);
  add("password", password);
  keys.push_back(nullptr);
  values.push_back(nullptr);

  LoginProbe result;
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
  if (!conn) {
    result.message = "out of memory";
    return result;
  }
  PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  PostgresPollingStatusType step = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  bool timedOut = false;
  while (step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{PQsocket(conn), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      timedOut = true;
      break;
    }
    step = PQconnectPoll(conn);
  }
  if (step == PGRES_POLLING_OK && PQstatus(conn) == CONNECTION_OK) {
    result.ok = true;
  } else if (timedOut) {
    result.message = "The server did not answer the log-in within the time-out.";
  } else {
    const char* text = PQerrorMessage(conn);
    result.message = text ? text : "";
    const std::string state = TakeSqlState(result.message);
    if (!state.empty()) result.codes.push_back(state);
  }
  PQfinish(conn);
  return result;
}

LoginProbe TryOdbcLogin(const std::string& connectionString, int timeoutSeconds) {
  LoginProbe result;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    result.message = "The ODBC driver manager cannot be used.";
    return result;
  }
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    result.message = "The ODBC driver manager cannot be used.";
    return result;
  }
  const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds));
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
  // The wide form, as Qt's driver uses: the texts reach the driver alike.
  const QString text = QString::fromStdString(connectionString);
  std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  const SQLRETURN r = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                        static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  std::fill(wide.begin(), wide.end(), u'\0');
  if (SQL_SUCCEEDED(r)) {
    result.ok = true;
    SQLDisconnect(dbc);
  } else {
    for (SQLSMALLINT i = 1; i < 20; ++i) {
      SQLWCHAR state[8] = {};
      SQLINTEGER native = 0;
      SQLWCHAR message[1024] = {};
      SQLSMALLINT length = 0;
      const SQLRETURN d = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, i, state, &native, message,
                                         static_cast<SQLSMALLINT>(sizeof message / sizeof message[0]), &length);
      if (!SQL_SUCCEEDED(d)) break;
      result.codes.push_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(state)).toStdString());
      result.codes.push_back(std::to_string(native));
      const qsizetype n = std::min<qsizetype>(length, static_cast<qsizetype>(sizeof message / sizeof message[0]) - 1);
      const std::string line = QString::fromUtf16(reinterpret_cast<const char16_t*>(message), n).toStdString();
      if (line.empty()) continue;
      if (!result.message.empty()) result.message += ' ';
      result.message += line;
    }
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return result;
}

}  // namespace varnok::verify

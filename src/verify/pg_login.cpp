#include "verify/pg_login.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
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

PgLoginResult TryPgLogin(const std::string& host, const std::string& port, const std::string& database,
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

  PgLoginResult result;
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
    result.sqlState = TakeSqlState(result.message);
  }
  PQfinish(conn);
  return result;
}

}  // namespace varnok::verify

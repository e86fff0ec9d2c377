// What a driver's failure means: its code, a lost connection, its description.
#include "verify/ado_failure.h"

#include <sqlext.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <vector>

#include "verify/com_error.h"
#include "verify/ado_driver_handles.h"
#include "verify/ado_qt_value.h"
#include "verify/ado_value.h"
#include "verify/driver_text.h"

namespace varnok::verify {

Failure ClassifyPostgresFailure(const QSqlDatabase& db, const std::string& code) {
  PGconn* pg = PostgresHandle(db);
  if (!db.isOpen() || !pg || PQstatus(pg) == CONNECTION_BAD) return {kHrFail, true};
  if (code.empty()) return {kHrFail, true};
  if (code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03") return {kHrFail, true};
  if (code == "57014") return {kHrQueryTimeout, false};
  return {kHrBadStatement, false};
}

Failure ClassifySqliteFailure(const QSqlDatabase& db, const std::string& code) {
  const int rc = std::atoi(code.c_str()) & 0xFF;
  if (rc == 5 || rc == 6) return {kHrQueryTimeout, false};
  if (rc == 10 || rc == 11 || rc == 13 || rc == 14 || rc == 26) return {kHrFail, true};
  if (!db.isOpen()) return {kHrFail, true};
  return {kHrBadStatement, false};
}

Failure ClassifyOdbcFailure(const QSqlDatabase& db, const QSqlQuery* q) {
  SQLHANDLE dbc = OdbcConnectionHandle(db);
  if (!db.isOpen() || !dbc) return {kHrFail, true};
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE)
    return {kHrFail, true};
  std::vector<SQLINTEGER> natives;
  std::vector<std::string> states;
  if (q) states = OdbcStates(SQL_HANDLE_STMT, OdbcStatementHandle(*q), &natives);
  const auto more = OdbcStates(SQL_HANDLE_DBC, dbc, &natives);
  states.insert(states.end(), more.begin(), more.end());
  bool timeout = false;
  for (const auto& s : states) {
    if (s.rfind("08", 0) == 0 || s.rfind("57P0", 0) == 0) return {kHrFail, true};
    if (s == "HYT00" || s == "HYT01" || s == "S1T00" || s == "57014") timeout = true;
  }
  // FreeTDS reports a socket the server closed or that failed as these.
  for (SQLINTEGER n : natives)
    if (n == 20017 || n == 20006 || n == 20047 || n == 20009) return {kHrFail, true};
  if (timeout) return {kHrQueryTimeout, false};
  return {kHrBadStatement, false};
}

Failure ClassifyFailure(const std::string& driver, const QSqlDatabase& db, const QSqlError& e, const QSqlQuery* q,
                        bool guardFired) {
  if (guardFired) return {kHrQueryTimeout, true};
  const std::string code = ToUtf8(e.nativeErrorCode());
  if (driver == "QPSQL") return ClassifyPostgresFailure(db, code);
  if (driver == "QSQLITE") return ClassifySqliteFailure(db, code);
  if (driver == "QODBC") return ClassifyOdbcFailure(db, q);
  return {db.isOpen() ? kHrBadStatement : kHrFail, !db.isOpen()};
}

std::string ScrubSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 6))
    text.replace(pos, secret.size(), "******");
  return text;
}

std::string DescribeDriverError(const std::string& databaseText, const std::string& driverText,
                                const std::string& code, const char* fallback, const std::string& secret) {
  std::string text = SanitiseDriverText(ScrubSecret(databaseText, secret));
  if (text.empty()) text = SanitiseDriverText(ScrubSecret(driverText, secret));
  if (text.empty()) text = fallback;
  const std::string safeCode = SanitiseDriverText(code);
  if (!safeCode.empty() && safeCode.size() <= 16) text += " (" + safeCode + ")";
  return text;
}

std::string DescribeSqlError(const QSqlError& e, const std::string& secret, const char* fallback) {
  return DescribeDriverError(ToUtf8(e.databaseText()), ToUtf8(e.driverText()), ToUtf8(e.nativeErrorCode()), fallback,
                             secret);
}

}  // namespace varnok::verify

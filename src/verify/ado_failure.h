#pragma once
// What a driver's failure means to the data-access layer's callers: the
// HRESULT-style code it raises and whether the connection is lost (see
// verify/ado.h), and the description it may log (never holding the
// password, see verify/driver_text.h).
#include <cstdint>
#include <string>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace varnok::verify {

struct Failure {
  uint32_t hr;
  bool lost;  // the connection is to be closed
};

// One function per Qt SQL driver, from the driver's own signals: `code` is
// the error's native code, `q` the query that failed (none for a
// transaction's failure).
Failure ClassifyPostgresFailure(const QSqlDatabase& db, const std::string& code);
Failure ClassifySqliteFailure(const QSqlDatabase& db, const std::string& code);
Failure ClassifyOdbcFailure(const QSqlDatabase& db, const QSqlQuery* q);

// The failure of `e` on a connection of Qt SQL driver `driver`; a guard that
// had to shut the socket makes it a query time-out on a lost connection.
Failure ClassifyFailure(const std::string& driver, const QSqlDatabase& db, const QSqlError& e, const QSqlQuery* q,
                        bool guardFired);

// `text` with every occurrence of `secret` (unless empty) replaced by ******.
std::string ScrubSecret(std::string text, const std::string& secret);

// The driver's error as it may be logged: its text made safe, then its
// native code in brackets; `fallback` when the driver said nothing usable.
std::string DescribeDriverError(const std::string& databaseText, const std::string& driverText,
                                const std::string& code, const char* fallback, const std::string& secret);
std::string DescribeSqlError(const QSqlError& e, const std::string& secret, const char* fallback = "Unspecified error");

}  // namespace varnok::verify

#pragma once
// The native handles behind Qt SQL's PostgreSQL and ODBC drivers, for what
// Qt does not offer: the state and socket of a PostgreSQL connection, the
// ODBC diagnostic records, and an ODBC statement's time-out.
#include <libpq-fe.h>
#include <sql.h>

#include <string>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

namespace varnok::verify {

// Each is null when the driver holds none (closed, or not that driver).
PGconn* PostgresHandle(const QSqlDatabase& db);
SQLHANDLE OdbcConnectionHandle(const QSqlDatabase& db);
SQLHANDLE OdbcStatementHandle(const QSqlQuery& q);

// The socket of a PostgreSQL connection; -1 when there is none.
int PostgresSocket(const QSqlDatabase& db);

// Bounds each run of the prepared ODBC statement `q` to `seconds`.
void SetOdbcQueryTimeout(const QSqlQuery& q, int seconds);

// The SQLSTATEs of the diagnostic records of handle `h` (of `type`), the
// first one first; their native codes are appended to `natives`.
std::vector<std::string> OdbcStates(SQLSMALLINT type, SQLHANDLE h, std::vector<SQLINTEGER>* natives);

}  // namespace varnok::verify

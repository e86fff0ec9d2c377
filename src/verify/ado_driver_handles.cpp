// The native handles behind Qt SQL's PostgreSQL and ODBC drivers.
#include "verify/ado_driver_handles.h"

#include <sqlext.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

namespace varnok::verify {
namespace {

template <class T>
T HandleOf(const QVariant& v) {
  if (!v.isValid() || !v.constData()) return nullptr;
  return *static_cast<T const*>(v.constData());
}

}  // namespace

PGconn* PostgresHandle(const QSqlDatabase& db) {
  return HandleOf<PGconn*>(db.driver() ? db.driver()->handle() : QVariant());
}

SQLHANDLE OdbcConnectionHandle(const QSqlDatabase& db) {
  return HandleOf<SQLHANDLE>(db.driver() ? db.driver()->handle() : QVariant());
}

SQLHANDLE OdbcStatementHandle(const QSqlQuery& q) {
  return q.result() ? HandleOf<SQLHANDLE>(q.result()->handle()) : nullptr;
}

int PostgresSocket(const QSqlDatabase& db) {
  PGconn* pg = PostgresHandle(db);
  return pg ? PQsocket(pg) : -1;
}

void SetOdbcQueryTimeout(const QSqlQuery& q, int seconds) {
  if (SQLHANDLE stmt = OdbcStatementHandle(q))
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

std::vector<std::string> OdbcStates(SQLSMALLINT type, SQLHANDLE h, std::vector<SQLINTEGER>* natives) {
  std::vector<std::string> states;
  if (!h) return states;
  for (SQLSMALLINT i = 1; i < 20; ++i) {
    SQLCHAR state[8] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[16];
    SQLSMALLINT len = 0;
    const SQLRETURN r = SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) break;
    states.emplace_back(reinterpret_cast<char*>(state));
    if (natives) natives->push_back(native);
  }
  return states;
}

}  // namespace varnok::verify

// How a connection is set up for each Qt SQL driver.
#include "verify/ado_driver_setup.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <initializer_list>

#include "verify/com_error.h"
#include "verify/ado_failure.h"
#include "verify/ado_qt_value.h"
#include "verify/ado_value.h"
#include "verify/driver_text.h"
#include "verify/login_probe.h"

namespace varnok::verify {
namespace {

std::string Attr(const ConnectionAttributes& a, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    auto it = a.find(k);
    if (it != a.end()) return it->second;
  }
  return {};
}

// "host:port" / "host,port" -> host and port.
void SplitHostPort(const std::string& source, char sep, std::string& host, std::string& port) {
  const auto pos = source.rfind(sep);
  if (pos == std::string::npos) {
    host = source;
    port.clear();
    return;
  }
  host = source.substr(0, pos);
  port = source.substr(pos + 1);
}

// Qt's drivers do not tell why a log-in failed: a log-in of our own just
// before theirs tells a refused one from a server that is not there. A
// failed one ends the set-up without a second try.
void CheckProbe(const LoginProbe& probe, const LogInRequest& r) {
  if (probe.ok) return;
  const bool refused = IsAuthFailure(r.driver.qtDriver, probe.codes);
  std::string code;
  for (size_t i = 0; i < probe.codes.size() && i < 2; ++i) code += (i ? "/" : "") + probe.codes[i];
  throw ComError(refused ? kHrAuthFailed : kHrFail,
                      DescribeDriverError(probe.message, "Unable to connect", code, "Unable to connect", r.password));
}

}  // namespace

LogInRequest ReadLogInRequest(const ConnectionAttributes& attrs, const std::string& user,
                              const std::string& password) {
  LogInRequest r;
  r.provider = Attr(attrs, {"Provider"});
  r.user = !user.empty() ? user : Attr(attrs, {"User ID", "UID", "User"});
  r.password = !password.empty() ? password : Attr(attrs, {"Password", "pwd"});
  r.catalog = Attr(attrs, {"Initial Catalog", "Database"});
  r.source = Attr(attrs, {"Data Source", "Server"});
  return r;
}

void SetUpDriver(QSqlDatabase& db, const LogInRequest& r) {
  // A NUL would cut the value short inside the driver.
  for (const std::string* v : {&r.user, &r.password, &r.catalog, &r.source})
    if (v->find('\0') != std::string::npos)
      throw ComError(kHrInvalidArgument, "The log-in holds a NUL character.");
  const std::string& driver = r.driver.qtDriver;
  if (driver == "QSQLITE") {
    SetUpSqlite(db, r);
  } else if (driver == "QPSQL") {
    SetUpPostgres(db, r);
  } else if (driver == "QODBC") {
    SetUpOdbc(db, r);
  } else {
    throw ComError(kHrBadProvider, "Provider cannot be found. It may not be properly installed.");
  }
}

void SetUpSqlite(QSqlDatabase& db, const LogInRequest& r) {
  const QFileInfo fi(ToQString(r.source));
  if (r.source.empty() || !fi.isFile()) throw ComError(kHrFail, "The database file does not exist.");
  db.setDatabaseName(ToQString(r.source));
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(r.commandTimeout * 1000));
}

void SetUpPostgres(QSqlDatabase& db, const LogInRequest& r) {
  std::string host, port;
  SplitHostPort(r.source, ':', host, port);
  db.setHostName(ToQString(host));
  if (!port.empty()) {
    bool ok = false;
    const int p = ToQString(port).toInt(&ok);
    if (!ok || p <= 0 || p > 65535) throw ComError(kHrInvalidArgument, "The server's port is not a number.");
    db.setPort(p);
  }
  db.setDatabaseName(ToQString(r.catalog));
  db.setUserName(ToQString(r.user));
  db.setPassword(ToQString(r.password));
  db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(r.connectTimeout));
  CheckProbe(TryPgLogin(host, port, r.catalog, r.user, r.password, r.connectTimeout), r);
}

void SetUpOdbc(QSqlDatabase& db, const LogInRequest& r) {
  const std::string& odbcName = r.driver.odbcDriver;
  std::string braced;
  for (char c : odbcName) {
    braced += c;
    if (c == '}') braced += '}';
  }
  std::string cs = "DRIVER={" + braced + "};";
  if (ToLower(r.provider).rfind("msdaora", 0) == 0) {
    cs += "DBQ=" + QuoteOdbcValue(r.source) + ";";
  } else {
    std::string host, port;
    SplitHostPort(r.source, ',', host, port);
    cs += "SERVER=" + QuoteOdbcValue(host) + ";";
    if (!port.empty()) cs += "PORT=" + QuoteOdbcValue(port) + ";";
    if (!r.catalog.empty()) cs += "DATABASE=" + QuoteOdbcValue(r.catalog) + ";";
  }
  if (ToLower(odbcName).find("freetds") != std::string::npos) {
    // Left to negotiate the protocol, FreeTDS waits on a silent server
    // past every time-out; with a version set it keeps the log-in time-out.
    cs += "TDS_Version=" + QuoteOdbcValue(TdsVersionFor(r.provider)) + ";";
  }
  cs += "UID=" + QuoteOdbcValue(r.user) + ";PWD=" + QuoteOdbcValue(r.password) + ";";
  // User and password travel inside the string, quoted; the driver's own
  // appending of them would not quote them.
  CheckProbe(TryOdbcLogin(cs, r.connectTimeout), r);
  db.setDatabaseName(ToQString(cs));
  db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2;"
                                      "SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3")
                           .arg(r.connectTimeout)
                           .arg(r.commandTimeout));
}

void FinishDriverSetUp(QSqlDatabase& db, const LogInRequest& r) {
  if (r.driver.qtDriver != "QPSQL") return;
  QSqlQuery set(db);
  if (!set.exec(QStringLiteral("SET statement_timeout = %1").arg(r.commandTimeout * 1000)))
    throw ComError(kHrFail, DescribeSqlError(set.lastError(), r.password));
}

}  // namespace varnok::verify

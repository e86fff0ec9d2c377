#pragma once
// Which Qt SQL driver serves the Provider attribute of a connection string.
//
// The built-in table:
//   "SQLOLEDB.1"  QODBC with the ODBC driver "FreeTDS" (SQL Server);
//                 Data Source "host", "host,port" or "host\instance"
//   "MSDAORA.1"   QODBC with the ODBC driver "Oracle"; Data Source = TNS name
//   "SQLite"      QSQLITE; Data Source = the database file (must exist)
//   "PostgreSQL"  QPSQL; Data Source "host" or "host:port"
// Hand-set keys of section SysMode override or add to that table:
//   Provider.<name>=QODBC|QPSQL|QSQLITE   the Qt SQL driver for <name>
//   OdbcDriver.<name>=<ODBC driver name>  the ODBC driver QODBC opens
//   TdsVersion.<name>=7.1                 the protocol version FreeTDS speaks
//                                         (7.1 unless set: SQL Server 2000 on)
// (for example "Provider.PgOdbc=QODBC" and "OdbcDriver.PgOdbc=PostgreSQL Unicode").
#include <optional>
#include <string>

namespace varnok::verify {

struct ProviderDriver {
  std::string qtDriver;    // "QODBC", "QPSQL", "QSQLITE"
  std::string odbcDriver;  // for QODBC
};
// The driver of a provider name (case-insensitive), from the built-in table
// and the SysMode keys above; nothing for an unknown provider.
std::optional<ProviderDriver> ResolveProvider(const std::string& provider);

// The TDS protocol version FreeTDS is told to speak for `provider`.
std::string TdsVersionFor(const std::string& provider);

}  // namespace varnok::verify

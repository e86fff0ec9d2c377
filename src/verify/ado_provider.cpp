// Which Qt SQL driver serves a connection string's provider.
#include "verify/ado_provider.h"

#include "config/settings.h"
#include "verify/connection_string.h"

namespace varnok::verify {
namespace {
// TDS 7.1: SQL Server 2000 and every later server.
constexpr const char* kDefaultTdsVersion = "7.1";
}  // namespace

std::optional<ProviderDriver> ResolveProvider(const std::string& provider) {
  ProviderDriver d;
  const std::string lower = ToLower(provider);
  if (lower == "sqloledb.1" || lower == "sqloledb") {
    d = {"QODBC", "FreeTDS"};
  } else if (lower == "msdaora.1" || lower == "msdaora") {
    d = {"QODBC", "Oracle"};
  } else if (lower == "sqlite") {
    d = {"QSQLITE", ""};
  } else if (lower == "postgresql") {
    d = {"QPSQL", ""};
  }
  if (!provider.empty()) {
    const std::string qt = config::IniRead(config::kSectionSysMode, "Provider." + provider);
    if (!qt.empty()) d.qtDriver = qt;
    const std::string odbc = config::IniRead(config::kSectionSysMode, "OdbcDriver." + provider);
    if (!odbc.empty()) d.odbcDriver = odbc;
  }
  if (d.qtDriver.empty()) return std::nullopt;
  return d;
}

std::string TdsVersionFor(const std::string& provider) {
  std::string tds = config::IniRead(config::kSectionSysMode, "TdsVersion." + provider);
  if (tds.empty()) tds = kDefaultTdsVersion;
  return tds;
}

}  // namespace varnok::verify

#include "verify/identity_login.h"

#include <climits>
#include <cstdlib>

#include "config/settings.h"
#include "verify/connection_string.h"

namespace varnok::verify {

int PositiveSysModeSetting(const char* key, int fallback) {
  const std::string text = config::IniRead(config::kSectionSysMode, key);
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.empty() || i == text.size() || text.size() - i > 10) return fallback;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return fallback;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return v > 0 && v <= INT_MAX ? static_cast<int>(v) : fallback;
}

IdentityLogin ReadIdentityLogin(int defaultConnectSeconds) {
  IdentityLogin l;
  l.server = config::IniRead(config::kSectionAutoInput, "DBServerName");
  l.catalog = config::IniRead(config::kSectionAutoInput, "Database");
  const std::string storedUser = config::IniRead(config::kSectionAutoInput, "DBUSER");
  const std::string storedPassword = config::IniRead(config::kSectionAutoInput, "DBPWD");
  std::string user, password;
  if (!storedUser.empty()) config::UnscrambleText(storedUser, user);
  if (!storedPassword.empty()) config::UnscrambleText(storedPassword, password);
  l.complete = !l.server.empty() && !l.catalog.empty() && !user.empty() && !password.empty();
  if (!l.complete) return l;
  l.provider = config::IniRead(config::kSectionSysMode, "DBProvider");
  if (l.provider.empty()) l.provider = kDefaultIdentityProvider;
  l.connectSeconds = PositiveSysModeSetting("DBConnectTimeout", defaultConnectSeconds);
  l.querySeconds = PositiveSysModeSetting("DBQueryTimeout", kDefaultIdentityQueryTimeout);
  // Every value is quoted, so none can end its attribute or add one.
  l.connectionString = "Provider=" + QuoteConnectionValue(l.provider) + ";Persist Security Info=False;User ID=" +
                       QuoteConnectionValue(user) + ";pwd=" + QuoteConnectionValue(password) +
                       ";Initial Catalog=" + QuoteConnectionValue(l.catalog) +
                       ";Data Source=" + QuoteConnectionValue(l.server);
  return l;
}

}  // namespace varnok::verify

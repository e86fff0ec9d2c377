#include "connection_test.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/libraries.h"
#include "config/settings.h"
#include "login/check_operator.h"
#include "login/staff_connection.h"
#include "platform/codepage.h"
#include "platform/library.h"
#include "verify/ado.h"
#include "verify/ado_provider.h"
#include "verify/identity_login.h"
#include "verify/web_lookup.h"
#include "verify/com_error.h"

namespace varnok::tools {
namespace {

using Clock = std::chrono::steady_clock;


long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Overwrites a text that held a secret before it goes.
struct Secret {
  std::string text;
  ~Secret() { std::fill(text.begin(), text.end(), '\0'); }
};

std::string Plain(const char* key) {
  const std::string stored = config::IniRead(config::kSectionAutoInput, key);
  std::string plain;
  if (!stored.empty()) config::UnscrambleText(stored, plain);
  return plain;
}

// Logs in with `connectionString` and counts the rows of `table`: the
// statement every lookup of that database starts from.
ConnectionReport LogInAndCount(const std::string& what, const std::string& connectionString, int connectSeconds,
                               int querySeconds, const std::string& table) {
  ConnectionReport r;
  const auto start = Clock::now();
  verify::AdoConnection connection;
  connection.ConnectionTimeout = connectSeconds;
  connection.CommandTimeout = querySeconds;
  try {
    connection.Open(connectionString, "", "", verify::adOptionUnspecified);
  } catch (const verify::ComError& e) {
    r.line = what + ": not reached, after " + std::to_string(MsSince(start)) + " ms (time-out " +
             std::to_string(connectSeconds) + " s): " + e.description;
    return r;
  }
  const long long loggedIn = MsSince(start);
  const std::string driver = connection.DriverName();
  try {
    auto rows = connection.Execute("SELECT COUNT(*) AS n FROM " + table);
    long long n = -1;
    if (rows && rows->State() == verify::adStateOpen && !rows->IsEOF())
      rows->Collect("n").Visit([&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_arithmetic_v<T>) n = static_cast<long long>(v);
      });
    rows.reset();
    connection.Close();
    r.ok = true;
    r.line = what + ": reached (" + driver + "), logged in in " + std::to_string(loggedIn) + " ms; " + table +
             " answers" + (n >= 0 ? ", " + std::to_string(n) + " rows" : std::string()) + ", in " +
             std::to_string(MsSince(start)) + " ms in all";
  } catch (const verify::ComError& e) {
    r.line = what + ": logged in (" + driver + ") in " + std::to_string(loggedIn) + " ms, but " + table +
             " does not answer: " + e.description;
    try {
      if (connection.State() == verify::adStateOpen) connection.Close();
    } catch (const verify::ComError&) {
    }
  }
  return r;
}

ConnectionReport TestIdentity(int timeoutSeconds) {
  const verify::IdentityLogin login = verify::ReadIdentityLogin(verify::kDefaultIdentityConnectTimeout);
  const std::string what = "identity database";
  if (!login.complete)
    return {false, what + ": not set (DBServerName, Database, DBUSER and DBPWD of AUTOINPUT all need a value)"};
  const int schema = config::ParseIniInt(config::IniRead(config::kSectionAutoInput, "DBConfirm"));
  const std::string table = (schema & config::kConfirmCurrentSchema) ? "base_customers" : "T_Customers";
  return LogInAndCount(what + " " + login.provider + " '" + login.server + "' database '" + login.catalog + "'",
                       login.connectionString, timeoutSeconds > 0 ? timeoutSeconds : login.connectSeconds,
                       timeoutSeconds > 0 ? timeoutSeconds : login.querySeconds, table);
}

ConnectionReport TestStaff(int timeoutSeconds) {
  Secret server, user, code, connectionString;
  server.text = Plain(login::kKeyServer);
  user.text = Plain(login::kKeyUser);
  code.text = Plain(login::kKeyCode);
  const std::string what = "staff database";
  if (server.text.empty() || user.text.empty() || code.text.empty())
    return {false, what + ": not set (SERVER, USER and CODE of AUTOINPUT all need a value)"};
  connectionString.text = login::StaffConnectionString(server.text, user.text, code.text);
  const auto driver = verify::ResolveProvider(login::kStaffProvider);
  std::string through = driver ? driver->qtDriver : std::string("no driver");
  if (driver && driver->qtDriver == "QODBC") through += " " + driver->odbcDriver;
  return LogInAndCount(
      what + " " + login::kStaffProvider + " (" + through + ") '" + server.text + "'", connectionString.text,
      timeoutSeconds > 0 ? timeoutSeconds
                         : verify::PositiveSysModeSetting(login::kKeyConnectTimeout, login::kDefaultConnectTimeout),
      timeoutSeconds > 0 ? timeoutSeconds
                         : verify::PositiveSysModeSetting(login::kKeyQueryTimeout, login::kDefaultQueryTimeout),
      "BASE_EMP");
}

ConnectionReport TestWeb(int timeoutSeconds) {
  const std::string url = config::IniRead(config::kSectionAutoInput, "WebServiceUrl");
  const std::string what = "web service '" + url + "'";
  if (url.empty()) return {false, "web service: not set (WebServiceUrl of AUTOINPUT)"};
  std::string file = config::IniRead(config::kSectionSysMode, app::kWebServiceLibraryKey);
  if (file.empty()) file = app::kDefaultWebServiceFile;
  if (file == app::kNotInstalled)
    return {false, what + ": the web-service client is switched off (SysMode WebServiceLibrary is -)"};
  platform::Library lib;
  if (!lib.Load(file)) return {false, what + ": the web-service client " + file + " cannot be loaded: " + lib.LastError()};
  using StatusFn = int32_t (*)(const char*, const char*, int32_t, int32_t);
  const auto status = reinterpret_cast<StatusFn>(lib.Symbol("xCustStatusFunc"));
  if (!status) return {false, what + ": " + file + " has no xCustStatusFunc"};
  verify::WebLookupTimeouts t = verify::LoadWebLookupTimeouts();
  if (timeoutSeconds > 0) t.connectMs = t.callMs = timeoutSeconds * 1000;
  std::string address;
  if (!platform::ToCodePage(verify::AddressWithTimeouts(url, t.connectMs, t.callMs), address))
    return {false, what + ": the address holds a character the code page cannot hold"};
  const int32_t appId = config::ParseIniInt(config::IniRead(config::kSectionAutoInput, "AppID"));
  const auto start = Clock::now();
  // The status of card 0: a question every service answers without a customer.
  const int32_t rc = status(address.c_str(), "", 0, appId);
  const long long ms = MsSince(start);
  if (const char* why = verify::WebCallFailureReason(rc))
    return {false, what + ": not reached, after " + std::to_string(ms) + " ms (time-out " + std::to_string(t.callMs) +
                       " ms): " + why + " (" + std::to_string(rc) + ")"};
  return {true, what + ": reached through " + file + " in " + std::to_string(ms) + " ms; custstatus answered " +
                    std::to_string(rc) + " for card 0"};
}

}  // namespace

std::optional<ConnectionTarget> ConnectionTargetNamed(const std::string& name) {
  if (name == "identity") return ConnectionTarget::Identity;
  if (name == "staff") return ConnectionTarget::Staff;
  if (name == "web") return ConnectionTarget::Web;
  return std::nullopt;
}

std::vector<ConnectionTarget> TargetsInUse() {
  std::vector<ConnectionTarget> out;
  const int confirm = config::ParseIniInt(config::IniRead(config::kSectionAutoInput, "DBConfirm"));
  if (confirm > 0 && (confirm & config::kConfirmDb)) out.push_back(ConnectionTarget::Identity);
  if (config::IniRead(config::kSectionAutoInput, "LOGIN") == "true")
    out.push_back(ConnectionTarget::Staff);
  if (confirm > 0 && (confirm & config::kConfirmWeb)) out.push_back(ConnectionTarget::Web);
  return out;
}

ConnectionReport TestConnection(ConnectionTarget target, int timeoutSeconds) {
  switch (target) {
    case ConnectionTarget::Identity: return TestIdentity(timeoutSeconds);
    case ConnectionTarget::Staff: return TestStaff(timeoutSeconds);
    case ConnectionTarget::Web: return TestWeb(timeoutSeconds);
  }
  return {};
}

}  // namespace varnok::tools

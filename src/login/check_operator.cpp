#include "login/check_operator.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "login/login_texts.h"
#include "login/staff_connection.h"
#include "verify/ado.h"
#include "verify/com_error.h"

namespace varnok::login {
namespace {

constexpr const char* kQuery = "SELECT EMPCARDNO FROM BASE_EMP WHERE empcode = ? AND emppwd = ?";

// Overwrites a text that held a secret before it goes.
void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
  s.shrink_to_fit();
}

// A decoded setting that is wiped when it goes out of scope.
struct Secret {
  std::string text;
  ~Secret() { Wipe(text); }
};

int PositiveSetting(const char* key, int fallback) {
  const std::string text = config::IniRead(config::kSectionSysMode, key);
  if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  const int v = std::atoi(text.c_str());
  return v > 0 ? v : fallback;
}

void Decode(const char* key, Secret& out) {
  const std::string stored = config::IniRead(config::kSectionAutoInput, key);
  if (!stored.empty()) config::UnscrambleText(stored, out.text);
}

// EMPCARDNO as a number: whole numbers only, NULL and other types give
// nothing.
bool CardNumberOf(const verify::AdoValue& v, int32_t& out) {
  bool ok = false;
  v.Visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, int64_t>) {
      if (x >= INT32_MIN && x <= INT32_MAX) {
        out = static_cast<int32_t>(x);
        ok = true;
      }
    } else if constexpr (std::is_same_v<T, double>) {
      // NUMBER columns may arrive as floating point; only whole values count.
      if (x >= INT32_MIN && x <= INT32_MAX && x == static_cast<double>(static_cast<int64_t>(x))) {
        out = static_cast<int32_t>(x);
        ok = true;
      }
    }
  });
  return ok;
}

}  // namespace

StaffCheck CheckOperator(const std::string& staffCode, const std::string& password) {
  StaffCheck result;
  auto connection = std::make_unique<verify::AdoConnection>();
  try {
    {
      Secret server, user, code, connectionString;
      Decode(kKeyServer, server);
      Decode(kKeyUser, user);
      Decode(kKeyCode, code);
      connectionString.text = StaffConnectionString(server.text, user.text, code.text);
      Wipe(server.text);
      connection->ConnectionTimeout = PositiveSetting(kKeyConnectTimeout, kDefaultConnectTimeout);
      connection->CommandTimeout = PositiveSetting(kKeyQueryTimeout, kDefaultQueryTimeout);
      connection->Open(connectionString.text, user.text, code.text, verify::adOptionUnspecified);
    }
    std::unique_ptr<verify::AdoRecordset> rows = connection->Execute(
        kQuery, {verify::AdoValue::Text(staffCode), verify::AdoValue::Text(password)}, nullptr, verify::adCmdText);
    bool found = rows && rows->State() == verify::adStateOpen && !rows->IsBOF() && !rows->IsEOF();
    int32_t cardNo = 0;
    if (found && !CardNumberOf(rows->Collect("EMPCARDNO"), cardNo)) found = false;
    rows.reset();
    connection->Close();
    if (found && cardNo > 0) {
      result.accepted = true;
      result.cardNo = cardNo;
    }
  } catch (const verify::ComError& e) {
    verify::LogComError(kLogLabel, e);
    try {
      if (connection->State() == verify::adStateOpen) connection->Close();
    } catch (const verify::ComError&) {
    }
    result = StaffCheck{};
    result.dbError = true;
  }
  return result;
}

}  // namespace varnok::login

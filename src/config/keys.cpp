#include "config/keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "config/settings.h"
#include "platform/codepage.h"

namespace varnok::config {
namespace {

using K = ValueKind;
constexpr int64_t kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

KeyRule Flag01(const char* key, const char* meaning) { return {kSectionAutoInput, key, K::Flag01, 0, 0, 0, {}, meaning}; }
KeyRule FlagTrue(const char* key, const char* meaning) {
  return {kSectionAutoInput, key, K::FlagTrue, 0, 0, 0, {}, meaning};
}
KeyRule Int(const char* section, const char* key, int64_t min, int64_t max, const char* meaning) {
  return {section, key, K::Integer, min, max, 0, {}, meaning};
}
KeyRule Text(const char* section, const char* key, std::size_t maxBytes, const char* meaning) {
  return {section, key, K::Text, 0, 0, maxBytes, {}, meaning};
}
KeyRule Color(const char* key) { return Int(kSectionColor, key, 0, 0xFFFFFF, "a colour 0x00BBGGRR, in decimal"); }

const std::vector<KeyRule>& Table() {
  static const std::vector<KeyRule> table = [] {
    const char* A = kSectionAutoInput;
    const char* S = kSectionSysMode;
    std::vector<KeyRule> t = {
        {A, "MinMain", K::FlagTRUE, 0, 0, 0, {}, "start hidden in the tray"},
        Flag01("AutoAddEnter", "press Enter after the identifier"),
        Flag01("DisplayPhoto", "show the customer's photo"),
        Flag01("DisplayHospInfo", "show the medical-care line"),
        Flag01("InputOnDBFail", "type the identifier when verification failed"),
        Flag01("AutoAddPreSign", "put PreSign before the identifier"),
        Text(A, "PreSign", kAffixMaxBytes, "the prefix"),
        Flag01("AutoTriEnd", "cut DeputyExtend from the identifier"),
        Text(A, "DeputyExtend", kAffixMaxBytes, "the deputy-card suffix"),
        Int(A, "TimeSpan", 500, kInt32Max, "card polling interval in ms"),
        Int(A, "DBConfirm", 0, 7, "verification bits: 1 web service, 2 database, 4 current schema"),
        {A, "WebServiceUrl", K::Url, 0, 0, 0, {}, "the web service's address"},
        FlagTrue("LOGIN", "operator login at start"),
        Int(A, "AppID", kInt32Min, kInt32Max, "application id of the web-service lookup"),
        Int(A, "SysID", 0, 999999, "card-system id"),
        Text(A, "RegCode", 63, "card-key registration code"),
        Int(A, "IDXComm", 0, kInt32Max, "which reader"),
        Int(A, "IDType", 0, 6, "the identifier typed"),
        Flag01("AutoStartInput", "output on at start"),
        FlagTrue("USEHOOK", "charging-program monitor available"),
        Flag01("AutoHook", "monitoring on at start"),
        Int(A, "TermID", kInt32Min, kInt32Max, "charging terminal number"),
        Int(A, "CardMode", 0, 2, "card key mode: 2, 1 or 0"),
        FlagTrue("RvsSn", "reverse the card's serial number"),
        Int(A, "Addr0", 0, 65535, "basic area address"),
        Int(A, "Addr1", 0, 65535, "amount area address"),
        Int(A, "Addr2", 0, 65535, "extended area address"),
        FlagTrue("SHOW", "show the information window"),
        Int(A, "LEFT", 0, 100, "information window offset leftwards, percent"),
        Int(A, "UP", 0, 100, "information window offset upwards, percent"),
        Flag01("AutoStart", "mirror of the autostart entry"),
        Text(A, "SERVER", 0, "staff database data source"),
        Text(A, "USER", 0, "staff database user"),
        Text(A, "CODE", 0, "staff database password"),
        Text(A, "DBServerName", kDBServerNameMaxBytes, "identity database server"),
        Text(A, "Database", kDBServerNameMaxBytes, "identity database name"),
        Text(A, "DBUSER", 0, "identity database user"),
        Text(A, "DBPWD", 0, "identity database password"),

        Int(S, "FirstRwd", 0, kInt32Max, "the reader library's SetFirstRwd"),
        Int(S, "CompType", 0, kInt32Max, "the reader library's SetCompCardType"),
        Text(S, "CardKey", 63, "the card key when RegCode is empty"),
        {S, "SetupCode", K::Digits, 0, 0, 6, {}, "the reader set-up's six digits"},
        Text(S, "ReaderDir", 0, "base folder of the virtual readers"),
        Text(S, "Reader", 0, "which reader: virtual, pcsc or a PC/SC reader's name"),
        Text(S, kLayoutHotkeyKey, 0, "a keyboard-layout hot key (Ctrl+Shift+1)"),
        Text(S, "KeyHookLibrary", 0, "the hook library's file, or -"),
        Text(S, "WebServiceLibrary", 0, "the web-service client's file, or -"),
        Text(S, "DBProvider", 0, "the identity database's provider"),
        Int(S, "DBConnectTimeout", 1, kInt32Max, "seconds to log in to the identity database"),
        Int(S, "DBQueryTimeout", 1, kInt32Max, "seconds for one statement"),
        Int(S, "DBWaitMs", 1, kInt32Max, "ms the window waits for the identity database"),
        Int(S, "WebServiceConnectMs", 1, 60000, "ms to connect to the web service"),
        Int(S, "WebServiceCallMs", 1, 60000, "ms for one web-service call"),
        Int(S, "WebServiceLookupMs", 1, 600000, "ms for all web-service calls of a card"),
        Int(S, "LoginConnectTimeout", 1, 999999, "seconds to connect to the staff database"),
        Int(S, "LoginQueryTimeout", 1, 999999, "seconds for the staff query"),
        {S, "Provider.", K::Choice, 0, 0, 0, {"QODBC", "QPSQL", "QSQLITE"}, "the Qt SQL driver of a provider"},
        Text(S, "OdbcDriver.", 0, "the ODBC driver of a provider"),
        Text(S, "TdsVersion.", 0, "the FreeTDS protocol version of a provider"),

        Color("Normal"), Color("Loss"), Color("CardLoss"), Color("DBLoss"), Color("NotExist"),
        Color("Background"), Color("BGLoss"), Color("BGCardLoss"), Color("BGDBLoss"), Color("BGNotExist"),

        Int(kSectionHook, "Edit%d", 0, UINT32_MAX, "the amount field's control id"),
        Int(kSectionHook, "ButtonID%d", 0, UINT32_MAX, "the charge button's control id"),
        Text(kSectionHook, "Button%d", kCaptionMaxBytes, "the charge button's caption"),
    };
    return t;
  }();
  return table;
}

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

// Whether `key` is the rule's name: the name itself, a family prefix with a
// non-empty name after it, or a HOOK pattern with the index 0 to 4.
bool Matches(const KeyRule& rule, std::string_view key) {
  const std::string_view name = rule.key;
  if (const auto pct = name.find("%d"); pct != std::string_view::npos) {
    const std::string_view stem = name.substr(0, pct);
    return key.size() == stem.size() + 1 && StartsWith(key, stem) && key.back() >= '0' && key.back() <= '4';
  }
  if (!name.empty() && name.back() == '.') return key.size() > name.size() && StartsWith(key, name);
  return Same(key, name);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t Distance(std::string_view a, std::string_view b) {
  const std::string x = Lower(a), y = Lower(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The candidate closest to `word`, when at most a third of it differs.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = word.size() / 3 + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = Distance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::string Describe(const KeyRule& s) {
  switch (s.kind) {
    case K::Flag01: return "1 or 0";
    case K::FlagTrue: return "true or false";
    case K::FlagTRUE: return "TRUE or the empty text";
    case K::Integer: return "a whole number from " + std::to_string(s.min) + " to " + std::to_string(s.max);
    case K::Url: return "an http:// or https:// address";
    case K::Digits: return std::to_string(s.maxBytes) + " digits";
    case K::Choice: {
      std::string out;
      for (std::size_t i = 0; i < s.choices.size(); ++i)
        out += std::string(i == 0 ? "" : i + 1 == s.choices.size() ? " or " : ", ") + s.choices[i];
      return out;
    }
    case K::Text: return s.maxBytes ? "a text of at most " + std::to_string(s.maxBytes) + " bytes" : "a text";
  }
  return {};
}

}  // namespace

bool IsKnownSection(std::string_view section) {
  for (const char* s : {kSectionAutoInput, kSectionSysMode, kSectionColor, kSectionHook})
    if (Same(section, s)) return true;
  return false;
}

std::optional<KeyRule> FindKey(std::string_view section, std::string_view key) {
  for (const KeyRule& rule : Table())
    if (Same(section, rule.section) && Matches(rule, key)) return rule;
  return std::nullopt;
}

std::string CheckKeyValue(const KeyRule& rule, std::string_view value) {
  if (value.empty()) return {};
  const std::string expected = std::string(rule.section) + "/" + rule.key + " takes " + Describe(rule);
  auto refuse = [&](const std::string& why) { return expected + ": " + why; };
  switch (rule.kind) {
    case K::Flag01:
      if (value != "1" && value != "0")
        return refuse("'" + std::string(value) + "' would read as on");
      return {};
    case K::FlagTrue:
      if (value != "true" && value != "false")
        return refuse("'" + std::string(value) + "' would read as off (only the lower-case word true is on)");
      return {};
    case K::FlagTRUE:
      if (value != "TRUE") return refuse("'" + std::string(value) + "' would read as off");
      return {};
    case K::Integer: {
      int64_t n = 0;
      const char* first = value.data();
      const char* last = value.data() + value.size();
      const auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc::result_out_of_range) return refuse("'" + std::string(value) + "' is out of range");
      if (ec != std::errc() || end != last) return refuse("'" + std::string(value) + "' is not a whole number");
      if (n < rule.min || n > rule.max) return refuse(std::to_string(n) + " is out of range");
      return {};
    }
    case K::Url:
      if (!StartsWith(value, "http://") && !StartsWith(value, "https://"))
        return refuse("'" + std::string(value) + "' is not one");
      return {};
    case K::Digits:
      if (value.size() != rule.maxBytes || !std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
          }))
        return refuse("'" + std::string(value) + "' is not");
      return {};
    case K::Choice:
      for (const char* c : rule.choices)
        if (value == c) return {};
      return refuse("'" + std::string(value) + "' is none of them");
    case K::Text: {
      if (rule.maxBytes == 0) return {};
      const long bytes = platform::CodePageLength(value);
      if (bytes > static_cast<long>(rule.maxBytes))
        return refuse("this one takes " + std::to_string(bytes) + " bytes in " + platform::CodePageName() +
                      " and would be cut");
      return {};
    }
  }
  return {};
}

std::string NearestKey(std::string_view section, std::string_view key) {
  std::vector<std::string> names;
  for (const KeyRule& rule : Table())
    if (Same(section, rule.section)) {
      std::string name = rule.key;
      if (const auto pct = name.find("%d"); pct != std::string::npos) name.replace(pct, 2, "0");
      names.push_back(name);
    }
  return Nearest(key, names);
}

std::string NearestSection(std::string_view section) {
  return Nearest(section, {kSectionAutoInput, kSectionSysMode, kSectionColor, kSectionHook});
}

}  // namespace varnok::config

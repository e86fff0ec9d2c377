// The table of the settings file's keys, and finding a key's rule in it.
#include "config/keys.h"

#include <algorithm>
#include <cctype>

#include "config/key_table.h"
#include "config/settings.h"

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

}  // namespace

const std::vector<KeyRule>& KeyTable() {
  static const std::vector<KeyRule> table = [] {
    const char* A = kSectionAutoInput;
    const char* S = kSectionSysMode;
    std::vector<KeyRule> t = {
        {A, kStartHiddenKey, K::FlagTRUE, 0, 0, 0, {}, "start hidden in the tray"},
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

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

namespace {

// Whether `key` is the rule's name: the name itself, a family prefix with a
// non-empty name after it, or a HOOK pattern with the index 0 to 4.
bool Matches(const KeyRule& rule, std::string_view key) {
  const std::string_view name = rule.key;
  if (const auto pct = name.find("%d"); pct != std::string_view::npos) {
    const std::string_view stem = name.substr(0, pct);
    return key.size() == stem.size() + 1 && StartsWithName(key, stem) && key.back() >= '0' && key.back() <= '4';
  }
  if (!name.empty() && name.back() == '.') return key.size() > name.size() && StartsWithName(key, name);
  return SameName(key, name);
}

}  // namespace

bool IsKnownSection(std::string_view section) {
  for (const char* s : {kSectionAutoInput, kSectionSysMode, kSectionColor, kSectionHook})
    if (SameName(section, s)) return true;
  return false;
}

std::optional<KeyRule> FindKey(std::string_view section, std::string_view key) {
  for (const KeyRule& rule : KeyTable())
    if (SameName(section, rule.section) && Matches(rule, key)) return rule;
  return std::nullopt;
}

}  // namespace varnok::config

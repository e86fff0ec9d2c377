// A save keeps what the operator did not change: every key the
// administrator's guide lists, at a value other than its default and often in
// a form the dialog would not write itself, goes through an unchanged save
// byte for byte, and a save that changes one field changes only that key.
#include <QTest>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "config/settings.h"
#include "settings/settings_texts.h"
#include "settings_fixture.h"

namespace varnok::test {
namespace {

using namespace settings;  // the control ids

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

std::string Lower(std::string hex) {
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// The keys of the guide's key tables (section "Every settings key"), by
// section: the first cell of each row, every name in backticks.
std::map<std::string, std::set<std::string>> GuideKeys() {
  std::ifstream in(ADMIN_GUIDE);
  EXPECT_TRUE(in) << ADMIN_GUIDE;
  std::map<std::string, std::set<std::string>> keys;
  std::string line, section;
  bool inKeys = false;
  const std::regex name("`([A-Za-z0-9_.<>]+)`");
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inKeys = line.find("Every settings key") != std::string::npos;
    if (!inKeys) continue;
    if (line.rfind("### ", 0) == 0) {
      std::istringstream words(line.substr(4));
      words >> section;
      continue;
    }
    if (section.empty() || line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) {
      std::string key = (*it)[1];
      if (const std::size_t at = key.find("<name>"); at != std::string::npos) key.replace(at, 6, "SQLite");
      keys[section].insert(key);
    }
  }
  return keys;
}

struct Line {
  std::string section, key, value;
};

// Every key at a value that is not its default; many in a form the dialog
// would store differently if it rewrote them (a "true" for a 01 key, blanks,
// hex, out-of-range numbers, an unlisted interval, bits it does not show).
std::vector<Line> HandSetLines() {
  const char* A = config::kSectionAutoInput;
  const char* S = config::kSectionSysMode;
  const char* C = config::kSectionColor;
  const char* H = config::kSectionHook;
  std::string caption;
  for (int i = 0; i < 60; ++i) caption += "长";  // 120 bytes: more than an entry holds
  return {
      {A, "MinMain", "TRUE"},
      {A, "AutoStartInput", "yes"},
      {A, "AutoAddEnter", "true"},
      {A, "DisplayPhoto", "1"},
      {A, "DisplayHospInfo", "01"},
      {A, "InputOnDBFail", "2"},
      {A, "AutoAddPreSign", "1"},
      {A, "PreSign", "超过二十个字节的手工前置符号"},
      {A, "AutoTriEnd", "true"},
      {A, "DeputyExtend", "-副卡"},
      {A, "TimeSpan", "700"},
      {A, "DBConfirm", "7"},
      {A, "WebServiceUrl", "http://127.0.0.1:8080/ws?a=1&b=2"},
      {A, "LOGIN", "true"},
      {A, "AppID", "0x10"},
      {A, "SysID", "1234567"},
      {A, "RegCode", ScrambledValue("A1B2C3D4E5F6")},
      {A, "IDXComm", "2"},
      {A, "IDType", "9"},
      {A, "USEHOOK", "true"},
      {A, "AutoHook", "on"},
      {A, "TermID", "  42"},
      {A, "CardMode", "4"},
      {A, "RvsSn", "true"},
      {A, "Addr0", "65536"},
      {A, "Addr1", "-5"},
      {A, "Addr2", "65535"},
      {A, "SHOW", "true"},
      {A, "LEFT", "101"},
      {A, "UP", "100"},
      {A, "AutoStart", "1"},
      {A, "SERVER", ScrambledValue("orcl")},
      {A, "USER", ScrambledValue("staff")},
      {A, "CODE", ScrambledValue("口令9")},
      {A, "DBServerName", "cardsrv,1433"},
      {A, "Database", "卡库"},
      {A, "DBUSER", Lower(ScrambledValue("sa"))},  // typed in lower case by hand
      {A, "DBPWD", ScrambledValue("密码x")},
      {A, "Custom", "a key of the site's own"},
      {S, "FirstRwd", "1"},
      {S, "CompType", "0"},
      {S, "CardKey", "A0A1A2A3A4A5"},
      {S, "SetupCode", "654321"},
      {S, "ReaderDir", "/srv/readers"},
      {S, "Reader", "pcsc"},
      {S, "LayoutHotkey", "Ctrl+Shift+1"},
      {S, "KeyHookLibrary", "-"},
      {S, "WebServiceLibrary", "/opt/ws/libWebService.so"},
      {S, "DBProvider", "PostgreSQL"},
      {S, "DBConnectTimeout", "7"},
      {S, "DBQueryTimeout", "9"},
      {S, "DBWaitMs", "1500"},
      {S, "WebServiceConnectMs", "250"},
      {S, "WebServiceCallMs", "280"},
      {S, "WebServiceLookupMs", "900"},
      {S, "LoginConnectTimeout", "5"},
      {S, "LoginQueryTimeout", "6"},
      {S, "Provider.SQLite", "QSQLITE"},
      {S, "OdbcDriver.SQLite", "FreeTDS 1.3"},
      {S, "TdsVersion.SQLite", "7.4"},
      {C, "Normal", "0xFF"},
      {C, "Background", "-1"},
      {C, "Loss", "255"},
      {C, "BGLoss", "16711680"},
      {C, "CardLoss", "65280"},
      {C, "BGCardLoss", "0"},
      {C, "DBLoss", "12345"},
      {C, "BGDBLoss", "  8421504"},
      {C, "NotExist", "4294967295"},
      {C, "BGNotExist", "abc"},
      {H, "Button0", "收费"},
      {H, "ButtonID0", "65537"},
      {H, "Edit0", "065538"},
      {H, "Button1", "x"},
      {H, "ButtonID1", "5"},
      {H, "Edit1", "0"},
      {H, "Button3", ""},
      {H, "ButtonID3", "13"},
      {H, "Edit3", "12"},
      {H, "Button4", caption},
      {H, "ButtonID4", "-1"},
      {H, "Edit4", "4294967296"},
      {"Site", "Note", "手工"},
  };
}

// The file: the lines in their sections, in order, with a comment and a
// blank line the dialog must keep; keys of the guide without a value above
// get one of their own.
std::vector<Line> AllLines() {
  std::vector<Line> lines = HandSetLines();
  std::set<std::pair<std::string, std::string>> have;
  for (const Line& l : lines) have.insert({l.section, l.key});
  for (const auto& [section, keys] : GuideKeys())
    for (const std::string& key : keys)
      if (!have.count({section, key})) lines.push_back({section, key, "手工 7"});
  return lines;
}

std::string IniText(const std::vector<Line>& lines) {
  std::vector<std::string> order;
  std::map<std::string, std::string> body;
  for (const Line& l : lines) {
    if (!body.count(l.section)) order.push_back(l.section);
    body[l.section] += l.key + "=" + l.value + "\n";
  }
  std::string text = "; set by hand\n";
  for (const std::string& s : order) text += "[" + s + "]\n" + body[s] + "\n";
  return text;
}

std::vector<Line> WithValues(std::vector<Line> lines, const std::vector<std::pair<std::string, std::string>>& set) {
  for (const auto& [key, value] : set) {
    bool found = false;
    for (Line& l : lines)
      if (l.key == key) {
        l.value = value;
        found = true;
      }
    EXPECT_TRUE(found) << key;
  }
  return lines;
}

class RoundTripTest : public SettingsFixture {};

TEST_F(RoundTripTest, TheGuideListsTheKeysThisTestSets) {
  const auto keys = GuideKeys();
  for (const char* section : {"AUTOINPUT", "SysMode", "COLOR"}) EXPECT_TRUE(keys.count(section)) << section;
  std::size_t count = 0;
  for (const auto& [section, names] : keys) count += names.size();
  EXPECT_GE(count, 60u);
  // Every key the dialog shows is among them.
  for (const char* key : {"AutoStartInput", "TimeSpan", "DBConfirm", "LOGIN", "SERVER", "DBPWD", "CardMode", "LEFT",
                          "AutoStart", "RvsSn", "Addr2"})
    EXPECT_TRUE(keys.at("AUTOINPUT").count(key)) << key;
  for (const Line& l : AllLines()) {
    if (l.section != "HOOK" && l.section != "Site" && l.key != "Custom") {
      EXPECT_TRUE(keys.count(l.section) && keys.at(l.section).count(l.key)) << l.section << "/" << l.key;
    }
  }
}

TEST_F(RoundTripTest, AnUnchangedSaveKeepsEveryKeyByteForByte) {
  WriteIni(IniText(AllLines()));
  const std::string before = IniBytes();
  Open();
  ASSERT_TRUE(dlg_->Save());
  EXPECT_TRUE(Messages().empty()) << Messages().front().toStdString();
  EXPECT_EQ(IniBytes(), before);
  EXPECT_FALSE(std::filesystem::exists(AutostartDirPath())) << "no entry written";
}

struct OneChange {
  const char* name;
  std::function<void(RoundTripTest&)> change;
  std::vector<std::pair<std::string, std::string>> expect;  // the keys that change, with their new text
};

std::vector<OneChange> OneChanges() {
  auto click = [](int id) { return [id](RoundTripTest& t) { t.CheckBox(id)->click(); }; };
  auto type = [](int id, const char* text) { return [id, text](RoundTripTest& t) { t.Edit(id)->setText(Q(text)); }; };
  auto choose = [](int id, int index) {
    return [id, index](RoundTripTest& t) {
      t.Combo(id)->setCurrentIndex(index);
      emit t.Combo(id)->activated(index);
    };
  };
  return {
      {"AutoStartInput", click(kIdAutoStartInput), {{"AutoStartInput", "0"}}},
      {"AutoAddEnter", click(kIdAutoAddEnter), {{"AutoAddEnter", "0"}}},
      {"DisplayPhoto", click(kIdDisplayPhoto), {{"DisplayPhoto", "0"}}},
      {"DisplayHospInfo", click(kIdDisplayHospInfo), {{"DisplayHospInfo", "0"}}},
      {"InputOnDBFail", click(kIdInputOnDBFail), {{"InputOnDBFail", "0"}}},
      {"AutoAddPreSign", click(kIdAutoAddPreSign), {{"AutoAddPreSign", "0"}}},
      {"PreSign", type(kIdPreSign, "新"), {{"PreSign", "新"}}},
      {"AutoTriEnd", click(kIdAutoTriEnd), {{"AutoTriEnd", "0"}}},
      {"DeputyExtend", type(kIdDeputyExtend, "-B"), {{"DeputyExtend", "-B"}}},
      {"TimeSpan", choose(kIdTimeSpan, 3), {{"TimeSpan", "2000"}}},
      {"LOGIN", click(kIdLogin), {{"LOGIN", "false"}}},
      {"SERVER", type(kIdServer, "ora2"), {{"SERVER", ScrambledValue("ora2")}}},
      {"USER", type(kIdUser, "员工"), {{"USER", ScrambledValue("员工")}}},
      {"CODE", type(kIdCode, ""), {{"CODE", ""}}},
      {"WebServiceUrl", type(kIdWebServiceUrl, "http://127.0.0.1:9/x"), {{"WebServiceUrl", "http://127.0.0.1:9/x"}}},
      // DBConfirm 7: web service and database bits, new format. The radio
      // buttons own the first two bits, "新格式" the third.
      {"DBConfirmNone", [](RoundTripTest& t) { t.Radio(kIdModeNone)->click(); }, {{"DBConfirm", "4"}}},
      {"DBConfirmDatabaseOldFormat", [](RoundTripTest& t) {
         t.Radio(kIdModeDb)->click();
         t.CheckBox(kIdNewFormat)->click();
       },
       {{"DBConfirm", "2"}}},
      {"DatabaseFields", [](RoundTripTest& t) {
         t.Radio(kIdModeDb)->click();
         t.Edit(kIdDBServerName)->setText(Q("db2"));
         t.Edit(kIdDBPwd)->setText(Q("新密码"));
       },
       {{"DBConfirm", "6"}, {"DBServerName", "db2"}, {"DBPWD", ScrambledValue("新密码")}}},
      {"AppID", type(kIdAppID, "8"), {{"AppID", "8"}}},
      {"SysID", type(kIdSysID, "12"), {{"SysID", "12"}}},
      {"IDType", choose(kIdIDType, 2), {{"IDType", "2"}}},
      {"USEHOOK", click(kIdUseHook), {{"USEHOOK", "false"}}},
      {"AutoHook", click(kIdAutoHook), {{"AutoHook", "0"}}},
      {"TermID", type(kIdTermID, "43"), {{"TermID", "43"}}},
      {"CardMode", choose(kIdCardMode, 2), {{"CardMode", "0"}}},
      {"RvsSn", click(kIdRvsSn), {{"RvsSn", "false"}}},
      {"Addr0", type(kIdAddr0, "16"), {{"Addr0", "16"}}},
      {"Addr1", type(kIdAddr1, "17"), {{"Addr1", "17"}}},
      {"Addr2", type(kIdAddr2, "18"), {{"Addr2", "18"}}},
      {"SHOW", click(kIdShow), {{"SHOW", "false"}}},
      {"LEFT", type(kIdLeft, "30"), {{"LEFT", "30"}}},
      {"UP", type(kIdUp, "40"), {{"UP", "40"}}},
      {"ColourNormal", [](RoundTripTest& t) {
         t.dlg_->SetColorPicker([](QWidget*, config::ColorRef, auto picked) { picked(0x030201); });
         t.Button(kIdNormalButton)->click();
       },
       {{"Normal", "197121"}}},
      {"PickedButton", [](RoundTripTest& t) { t.hookTargets_[0].ButtonId = 99; }, {{"ButtonID0", "99"}}},
      {"PickedCaption", [](RoundTripTest& t) {
         std::strcpy(t.hookTargets_[3].ButtonCaption, "\xD0\xC2");  // 新 in GBK
       },
       {{"Button3", "新"}}},
  };
}

class OneChangeTest : public RoundTripTest, public ::testing::WithParamInterface<int> {};

TEST_P(OneChangeTest, ChangesOnlyItsKey) {
  const OneChange c = OneChanges()[static_cast<std::size_t>(GetParam())];
  const std::vector<Line> lines = AllLines();
  WriteIni(IniText(WithValues(lines, c.expect)));
  const std::string expected = IniBytes();
  WriteIni(IniText(lines));
  Open();
  c.change(*this);
  ASSERT_TRUE(dlg_->Save());
  EXPECT_TRUE(Messages().empty()) << Messages().front().toStdString();
  EXPECT_EQ(IniBytes(), expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, OneChangeTest, ::testing::Range(0, static_cast<int>(OneChanges().size())),
                         [](const auto& info) { return std::string(OneChanges()[info.param].name); });

// The bits of DBConfirm the dialog does not show, and those of a mode it
// shows another way, stay through a save.
TEST_F(RoundTripTest, DBConfirmKeepsTheBitsTheOperatorDidNotChange) {
  const struct {
    const char* stored;
    int radio;      // clicked, 0 for none
    bool newFormat; // "新格式" clicked
    const char* after;
  } cases[] = {
      {"3", 0, false, "3"},           {"7", 0, false, "7"},
      {"11", 0, false, "11"},         {"6x", 0, false, "6x"},
      {"3", kIdModeWeb, false, "3"},  {"7", kIdModeNone, false, "4"},
      {"11", kIdModeDb, false, "10"}, {"3", kIdModeDb, false, "2"},
      {"5", kIdModeDb, false, "6"},   {"6", 0, true, "2"},
      {"2", 0, true, "6"},            {"-3", kIdModeWeb, false, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " " + std::to_string(c.radio) + (c.newFormat ? " new format" : ""));
    WriteIni(With(FixtureIni(), "DBConfirm", c.stored));
    Open();
    Edit(kIdAppID)->setText(Q("8"));  // another field changed as well
    if (c.radio) Radio(c.radio)->click();
    if (c.newFormat) CheckBox(kIdNewFormat)->click();
    ASSERT_TRUE(dlg_->Save());
    EXPECT_EQ(Value("AUTOINPUT", "DBConfirm"), c.after);
  }
}

}  // namespace
}  // namespace varnok::test

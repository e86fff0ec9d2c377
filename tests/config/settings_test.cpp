#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/codepage.h"
#include "support/gbk.h"
#include "support/temp_dir.h"

using namespace varnok::config;
using varnok::test::Gbk;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::WriteFile;

namespace {

// Every test gets a system directory of its own.
class SettingsTest : public ::testing::Test {
 public:
  TempDir dir;
  ScanSettings scan;
  MainWindowSettings main;
  ProcessSettings process;

  void SetUp() override {
    if (const char* old = std::getenv("VARNOK_SYSTEM_DIR")) oldDir_ = old;
    setenv("VARNOK_SYSTEM_DIR", (dir / "sys").c_str(), 1);
    process = ProcessSettings{};
  }
  void TearDown() override {
    if (oldDir_.empty()) unsetenv("VARNOK_SYSTEM_DIR");
    else setenv("VARNOK_SYSTEM_DIR", oldDir_.c_str(), 1);
  }

  std::string IniFile() const { return (dir / "sys" / "ZaviVU.Ini").string(); }
  void Put(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(IniWrite(section, key, value));
    std::string_view v = value;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    ASSERT_EQ(IniRead(section, key), v) << key;
  }
  void Load(const SetTargetFn& fn = {}) {
    scan = ScanSettings{};
    main = MainWindowSettings{};
    LoadSettings(scan, main, process, fn);
  }

 private:
  std::string oldDir_;
};

std::string Scramble(std::string_view plain) {
  std::string out;
  EXPECT_EQ(ScrambleText(plain, out), 0);
  return out;
}

}  // namespace

TEST_F(SettingsTest, AbsentFileGivesTheDefaults) {
  // Fields start from values a defaulting bug would not produce.
  for (int32_t ScanSettings::*f :
       {&ScanSettings::AutoStartInput, &ScanSettings::AutoAddEnter, &ScanSettings::DisplayPhoto,
        &ScanSettings::AutoAddPreSign, &ScanSettings::DBConfirm, &ScanSettings::DisplayHospInfo,
        &ScanSettings::InputOnDBFail, &ScanSettings::IDType, &ScanSettings::FindTries, &ScanSettings::IDXComm,
        &ScanSettings::TimeSpan, &ScanSettings::SysID, &ScanSettings::AutoHook, &ScanSettings::CardMode,
        &ScanSettings::RvsSn, &ScanSettings::Addr0, &ScanSettings::Addr1, &ScanSettings::Addr2, &ScanSettings::SHOW,
        &ScanSettings::LEFT, &ScanSettings::UP, &ScanSettings::FirstRwd, &ScanSettings::CompType,
        &ScanSettings::AutoTriEnd, &ScanSettings::AppID})
    scan.*f = -77;
  process.TermID = -77;
  scan.CardKey = scan.PreSign = scan.DeputyExtend = scan.LayoutHotkey = "stale";
  main.Colors.Normal = main.Colors.BGLoss = 1;
  main.Hidden = main.LOGIN = 1;
  LoadSettings(scan, main, process);
  EXPECT_FALSE(std::filesystem::exists(IniFile())) << "loading writes nothing";

  EXPECT_EQ(scan.TimeSpan, 500);
  EXPECT_EQ(scan.CardMode, 2);
  EXPECT_EQ(scan.Addr0, 0);
  EXPECT_EQ(scan.Addr1, 1);
  EXPECT_EQ(scan.Addr2, 2);
  EXPECT_EQ(scan.CompType, 1);
  EXPECT_EQ(scan.FirstRwd, 0);
  EXPECT_EQ(scan.FindTries, 5);
  EXPECT_EQ(scan.CardKey, kBuiltInCardKey);
  EXPECT_EQ(scan.PreSign, "");
  EXPECT_EQ(scan.DeputyExtend, "");
  EXPECT_EQ(scan.LayoutHotkey, "");  // no layout hot key unless set by hand
  for (int32_t flag : {scan.AutoStartInput, scan.AutoAddEnter, scan.DisplayPhoto, scan.AutoAddPreSign,
                       scan.DisplayHospInfo, scan.InputOnDBFail, scan.AutoHook, scan.RvsSn, scan.SHOW,
                       scan.AutoTriEnd})
    EXPECT_EQ(flag, 0);
  EXPECT_EQ(scan.DBConfirm, 0);
  EXPECT_EQ(scan.LEFT, 0);
  EXPECT_EQ(scan.UP, 0);
  EXPECT_EQ(main.Hidden, 0);
  EXPECT_EQ(main.LOGIN, 0);
  EXPECT_EQ(process.USEHOOK, 0);
  EXPECT_EQ(process.TermID, 0);
  for (int32_t v : {scan.IDXComm, scan.IDType, scan.SysID, scan.AppID}) EXPECT_EQ(v, 0);

  const StatusColors& c = main.Colors;
  EXPECT_EQ(c.Normal, 13171450u);
  EXPECT_EQ(c.Normal, Rgb(250, 250, 200));
  for (ColorRef text : {c.Loss, c.CardLoss, c.DBLoss, c.NotExist}) EXPECT_EQ(text, 16777088u);
  EXPECT_EQ(c.Background, 12615680u);
  EXPECT_EQ(c.Background, Rgb(0, 128, 192));
  for (ColorRef bg : {c.BGLoss, c.BGCardLoss, c.BGDBLoss, c.BGNotExist}) EXPECT_EQ(bg, 12615680u);
  EXPECT_EQ(ReaderSetupCode(), kBuiltInSetupCode);
}

TEST_F(SettingsTest, ParseRules) {
  using Get = std::function<int64_t(const SettingsTest&)>;
  auto S = [](int32_t ScanSettings::*f) { return Get([f](const SettingsTest& t) { return t.scan.*f; }); };
  const Get hidden = [](const SettingsTest& t) { return t.main.Hidden; };
  const Get login = [](const SettingsTest& t) { return t.main.LOGIN; };
  const Get useHook = [](const SettingsTest& t) { return t.process.USEHOOK; };
  const Get termId = [](const SettingsTest& t) { return t.process.TermID; };
  struct Case { const char* section; const char* key; const char* value; Get get; int64_t want; } cases[] = {
      // style 01
      {kSectionAutoInput, "AutoAddEnter", "false", S(&ScanSettings::AutoAddEnter), 1},
      {kSectionAutoInput, "AutoAddEnter", "0", S(&ScanSettings::AutoAddEnter), 0},
      {kSectionAutoInput, "AutoAddEnter", " 0 ", S(&ScanSettings::AutoAddEnter), 0},  // blanks do not count
      {kSectionAutoInput, "AutoAddEnter", "00", S(&ScanSettings::AutoAddEnter), 1},
      {kSectionAutoInput, "DisplayPhoto", "1", S(&ScanSettings::DisplayPhoto), 1},
      {kSectionAutoInput, "DisplayHospInfo", "yes", S(&ScanSettings::DisplayHospInfo), 1},
      {kSectionAutoInput, "InputOnDBFail", "1", S(&ScanSettings::InputOnDBFail), 1},
      {kSectionAutoInput, "AutoStartInput", "1", S(&ScanSettings::AutoStartInput), 1},
      // style true
      {kSectionAutoInput, "LOGIN", "true", login, 1},
      {kSectionAutoInput, "LOGIN", "TRUE", login, 0},
      {kSectionAutoInput, "LOGIN", "1", login, 0},
      {kSectionAutoInput, "RvsSn", "true", S(&ScanSettings::RvsSn), 1},
      {kSectionAutoInput, "RvsSn", "True", S(&ScanSettings::RvsSn), 0},
      {kSectionAutoInput, "SHOW", "true", S(&ScanSettings::SHOW), 1},
      {kSectionAutoInput, "USEHOOK", "true", useHook, 1},
      {kSectionAutoInput, "USEHOOK", "yes", useHook, 0},
      // style TRUE
      {kSectionAutoInput, "MinMain", "TRUE", hidden, 1},
      {kSectionAutoInput, "MinMain", "true", hidden, 0},
      {kSectionAutoInput, "MinMain", "1", hidden, 0},
      // integers
      {kSectionAutoInput, "TimeSpan", "300", S(&ScanSettings::TimeSpan), 500},
      {kSectionAutoInput, "TimeSpan", "abc", S(&ScanSettings::TimeSpan), 500},
      {kSectionAutoInput, "TimeSpan", "500", S(&ScanSettings::TimeSpan), 500},
      {kSectionAutoInput, "TimeSpan", "800ms", S(&ScanSettings::TimeSpan), 800},
      {kSectionAutoInput, "TimeSpan", "+3000", S(&ScanSettings::TimeSpan), 3000},
      {kSectionAutoInput, "TimeSpan", "99999999999", S(&ScanSettings::TimeSpan), INT32_MAX},
      {kSectionAutoInput, "TimeSpan", "-99999999999", S(&ScanSettings::TimeSpan), 500},
      {kSectionAutoInput, "DBConfirm", "6", S(&ScanSettings::DBConfirm), 6},
      {kSectionAutoInput, "DBConfirm", "-3", S(&ScanSettings::DBConfirm), 0},
      {kSectionAutoInput, "DBConfirm", "2", S(&ScanSettings::DBConfirm), 2},
      {kSectionAutoInput, "IDType", "4", S(&ScanSettings::IDType), 4},
      {kSectionAutoInput, "IDXComm", "-2", S(&ScanSettings::IDXComm), -2},
      {kSectionAutoInput, "SysID", "123456", S(&ScanSettings::SysID), 123456},
      {kSectionAutoInput, "AppID", "-7x", S(&ScanSettings::AppID), -7},
      {kSectionAutoInput, "TermID", "  42", termId, 42},
      {kSectionAutoInput, "CardMode", "4", S(&ScanSettings::CardMode), 1},
      {kSectionAutoInput, "CardMode", "0", S(&ScanSettings::CardMode), 0},
      {kSectionAutoInput, "CardMode", "5", S(&ScanSettings::CardMode), 2},
      {kSectionAutoInput, "CardMode", "-1", S(&ScanSettings::CardMode), -1},
      {kSectionAutoInput, "CardMode", "x", S(&ScanSettings::CardMode), 0},
      {kSectionAutoInput, "Addr0", "65536", S(&ScanSettings::Addr0), 0},
      {kSectionAutoInput, "Addr0", "7", S(&ScanSettings::Addr0), 7},
      {kSectionAutoInput, "Addr1", "-5", S(&ScanSettings::Addr1), 1},
      {kSectionAutoInput, "Addr1", "abc", S(&ScanSettings::Addr1), 0},  // 0 is in range
      {kSectionAutoInput, "Addr2", "65535", S(&ScanSettings::Addr2), 65535},
      {kSectionAutoInput, "LEFT", "101", S(&ScanSettings::LEFT), 0},
      {kSectionAutoInput, "LEFT", "-1", S(&ScanSettings::LEFT), 0},
      {kSectionAutoInput, "LEFT", "37", S(&ScanSettings::LEFT), 37},
      {kSectionAutoInput, "UP", "100", S(&ScanSettings::UP), 100},
      {kSectionSysMode, "FirstRwd", "3", S(&ScanSettings::FirstRwd), 3},
      {kSectionSysMode, "FirstRwd", "-2", S(&ScanSettings::FirstRwd), 0},
      {kSectionSysMode, "CompType", "0", S(&ScanSettings::CompType), 0},
      {kSectionSysMode, "CompType", "-1", S(&ScanSettings::CompType), 1},
      {kSectionSysMode, "CompType", "4", S(&ScanSettings::CompType), 4},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(IniFile());
    Put(c.section, c.key, c.value);
    Load();
    EXPECT_EQ(c.get(*this), c.want) << c.key << "=" << c.value;
  }
}

TEST_F(SettingsTest, ColorsParseAsSignedIntegers) {
  struct Case { const char* key; const char* value; ColorRef StatusColors::*field; ColorRef want; } cases[] = {
      {"Normal", "255", &StatusColors::Normal, 255},
      {"Normal", "", &StatusColors::Normal, 13171450},
      {"Loss", "-1", &StatusColors::Loss, 0xFFFFFFFF},
      {"BGLoss", "abc", &StatusColors::BGLoss, 0},  // any non-empty text is parsed
      {"Background", "65280", &StatusColors::Background, Rgb(0, 255, 0)},
      {"BGNotExist", "1", &StatusColors::BGNotExist, 1},
      {"CardLoss", "2", &StatusColors::CardLoss, 2},
      {"BGCardLoss", "3", &StatusColors::BGCardLoss, 3},
      {"DBLoss", "4", &StatusColors::DBLoss, 4},
      {"BGDBLoss", "5", &StatusColors::BGDBLoss, 5},
      {"NotExist", "6", &StatusColors::NotExist, 6},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(IniFile());
    Put(kSectionColor, c.key, c.value);
    Load();
    EXPECT_EQ(main.Colors.*c.field, c.want) << c.key << "=" << c.value;
  }
}

TEST_F(SettingsTest, AffixesAreReadOnlyWhenSwitchedOnAndCutToTwentyBytes) {
  Put(kSectionAutoInput, "PreSign", "卡号");
  Put(kSectionAutoInput, "DeputyExtend", "-1");
  Load();
  EXPECT_EQ(scan.PreSign, "");
  EXPECT_EQ(scan.DeputyExtend, "");

  Put(kSectionAutoInput, "AutoAddPreSign", "1");
  Put(kSectionAutoInput, "AutoTriEnd", "1");
  Load();
  EXPECT_EQ(scan.PreSign, "卡号");
  EXPECT_EQ(scan.DeputyExtend, "-1");

  Put(kSectionAutoInput, "PreSign", "一二三四五六七八九十壹");  // 22 bytes: the last one does not fit
  Put(kSectionAutoInput, "DeputyExtend", std::string(25, 'd'));
  Load();
  EXPECT_EQ(scan.PreSign, "一二三四五六七八九十");
  EXPECT_EQ(scan.DeputyExtend, std::string(20, 'd'));
  Put(kSectionAutoInput, "PreSign", "a一二三四五六七八九十");  // 21 bytes
  Load();
  EXPECT_EQ(scan.PreSign, "a一二三四五六七八九");
}

TEST_F(SettingsTest, CardKeyComesFromTheRegistrationCode) {
  struct Case { const char* what; std::string regCode; std::string handSet; std::string want; } cases[] = {
      {"nothing set", "", "", kBuiltInCardKey},
      {"hand-set default", "", "A0A1A2A3A4A5", "A0A1A2A3A4A5"},
      {"registration code", Scramble("0123456789AB"), "A0A1A2A3A4A5", "0123456789AB"},
      {"cut to 63 bytes", Scramble(std::string(70, 'k')), "", std::string(63, 'k')},
      {"undecodable code", "zz", "", kBuiltInCardKey},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(IniFile());
    if (!c.regCode.empty()) Put(kSectionAutoInput, "RegCode", c.regCode);
    if (!c.handSet.empty()) Put(kSectionSysMode, "CardKey", c.handSet);
    Load();
    EXPECT_EQ(scan.CardKey, c.want) << c.what;
    EXPECT_EQ(DefaultCardKey(), c.handSet.empty() ? std::string(kBuiltInCardKey) : c.handSet) << c.what;
  }
}

TEST_F(SettingsTest, LongScrambledValuesReadBackWhole) {
  std::string chinese, mixed;
  for (int i = 0; i < 255; ++i) chinese += "密";
  for (int i = 0; i < 85; ++i) mixed += "码a1";
  struct Case { const char* what; std::string plain; } cases[] = {
      {"130 bytes, one past the old cap", std::string(130, 'u')},
      {"255 ASCII characters", std::string(255, 'p')},
      {"255 Chinese characters (510 code-page bytes)", chinese},
      {"255 mixed characters", mixed},
  };
  for (const char* key : {"SERVER", "USER", "CODE", "DBUSER", "DBPWD"}) {
    for (const auto& c : cases) {
      Put(kSectionAutoInput, key, Scramble(c.plain));
      std::string back;
      ASSERT_EQ(UnscrambleText(IniRead(kSectionAutoInput, key), back), 0) << key << ": " << c.what;
      EXPECT_EQ(back, c.plain) << key << ": " << c.what;
    }
  }
  // Key names compare case-insensitively here as everywhere.
  Put(kSectionAutoInput, "dbpwd", Scramble(chinese));
  std::string back;
  ASSERT_EQ(UnscrambleText(IniRead("autoinput", "DbPwd"), back), 0);
  EXPECT_EQ(back, chinese);
  // Other values keep the usual cap, as do the scrambled names elsewhere.
  ASSERT_TRUE(IniWrite(kSectionAutoInput, "WebServiceUrl", std::string(600, 'w')));
  EXPECT_EQ(IniRead(kSectionAutoInput, "WebServiceUrl"), std::string(259, 'w'));
  ASSERT_TRUE(IniWrite(kSectionSysMode, "DBPWD", std::string(600, 'w')));
  EXPECT_EQ(IniRead(kSectionSysMode, "DBPWD"), std::string(259, 'w'));
}

TEST_F(SettingsTest, LayoutHotkeyIsHandSetInSysMode) {
  Put(kSectionAutoInput, kLayoutHotkeyKey, "Ctrl+Shift+2");  // the wrong section counts for nothing
  LoadSettings(scan, main, process);
  EXPECT_EQ(scan.LayoutHotkey, "");
  Put(kSectionSysMode, kLayoutHotkeyKey, "Ctrl+Shift+1");
  LoadSettings(scan, main, process);
  EXPECT_EQ(scan.LayoutHotkey, "Ctrl+Shift+1");
}

TEST_F(SettingsTest, ReaderSetupCodeIsHandSetWithBuiltInDefault) {
  EXPECT_EQ(ReaderSetupCode(), "123456");
  Put(kSectionSysMode, "SetupCode", "654321");
  EXPECT_EQ(ReaderSetupCode(), "654321");
}

TEST(Scrambling, LayoutFollowsTheMask) {
  const auto& mask = ScrambleMask();
  const std::string plain = "Ab9";
  char buf[8];
  std::string forward;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<uint8_t>(plain[i]) ^ mask[i % 6]));
    forward += buf;
  }
  std::string want(forward.rbegin(), forward.rend());
  std::string got;
  ASSERT_EQ(ScrambleText(plain, got), 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), 2 * plain.size());
  EXPECT_EQ(got.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Scrambling, RoundTrips) {
  const char* texts[] = {"p", "password", "sa", "Oracle_DSN-01", "1234567890123", "用户名", "张三 zhang",
                         "~!@#$%^&*()_+{}|:<>?"};
  for (const char* t : texts) {
    std::string s, back;
    ASSERT_EQ(ScrambleText(t, s), 0) << t;
    ASSERT_EQ(UnscrambleText(s, back), 0) << t;
    EXPECT_EQ(back, t);
    std::string gbk = Gbk(t);
    EXPECT_EQ(s.size(), 2 * gbk.size()) << "two digits per code-page byte";
  }
}

TEST(Scrambling, EdgeCases) {
  std::string out = "untouched";
  EXPECT_EQ(ScrambleText("", out), -1);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(UnscrambleText("", out), -1);
  EXPECT_EQ(out, "untouched");

  // A character the code page cannot hold cannot be stored.
  EXPECT_EQ(ScrambleText("\xF0\x9F\x98\x80", out), -1);
  EXPECT_EQ(out, "untouched");

  // Typed in lower case it does not give the plain text back. (A letter in
  // the high digit happens to give the same byte modulo 256; one in the low
  // digit does not.)
  std::string plain, s;
  for (const char* candidate : {"secret", "password", "operator", "sa", "system"}) {
    std::string sc = Scramble(candidate);
    std::string forward(sc.rbegin(), sc.rend());
    for (std::size_t i = 1; i < forward.size(); i += 2)
      if (forward[i] >= 'A' && forward[i] <= 'F') plain = candidate;
    if (!plain.empty()) {
      s = sc;
      break;
    }
  }
  ASSERT_FALSE(plain.empty()) << "no candidate has a letter as a low digit";
  std::string lower;
  for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string fromLower;
  UnscrambleText(lower, fromLower);
  EXPECT_NE(fromLower, plain);

  // An odd length loses the first stored character, which is the last byte's low digit.
  std::string odd;
  ASSERT_EQ(UnscrambleText(s.substr(1), odd), 0);
  EXPECT_EQ(odd, plain.substr(0, plain.size() - 1));

  // Digits that decode to a zero byte end the text there.
  const auto& mask = ScrambleMask();
  const uint8_t bytes[] = {uint8_t('a' ^ mask[0]), uint8_t('b' ^ mask[1]), mask[2], uint8_t('c' ^ mask[3])};
  std::string forward;
  char buf[8];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    forward += buf;
  }
  std::string cut;
  ASSERT_EQ(UnscrambleText(std::string(forward.rbegin(), forward.rend()), cut), 0);
  EXPECT_EQ(cut, "ab");
}

TEST(Scrambling, UnscramblesAValueMadeElsewhereWithTheSameMask) {
  // Built by hand from the mask: what another installation would have stored.
  const auto& mask = ScrambleMask();
  const std::string plain = Gbk("操作员");
  std::string forward;
  char buf[8];
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<uint8_t>(plain[i]) ^ mask[i % 6]));
    forward += buf;
  }
  std::string stored(forward.rbegin(), forward.rend()), back;
  ASSERT_EQ(UnscrambleText(stored, back), 0);
  EXPECT_EQ(back, "操作员");
}

TEST_F(SettingsTest, HookTargetsLoadOnlyWithTheMonitorOn) {
  Put(kSectionHook, "Edit0", "1001");
  Put(kSectionHook, "ButtonID0", "2001");
  Put(kSectionHook, "Button0", "收费");
  Put(kSectionHook, "Edit1", "0");
  Put(kSectionHook, "ButtonID1", "2002");
  Put(kSectionHook, "Button1", "ignored");
  Put(kSectionHook, "Edit3", "1004");
  Put(kSectionHook, "ButtonID3", "4294967295");
  Put(kSectionAutoInput, "AutoHook", "1");

  HookTarget& kept = process.HookTargets[1];
  std::strcpy(kept.ButtonCaption, "before");
  kept.ButtonId = 77;
  kept.EditId = 0;
  int calls = 0;
  auto record = [&](HookTargetTable& t, int n) {
    ++calls;
    EXPECT_EQ(&t, &process.HookTargets);
    EXPECT_EQ(n, 5);
  };

  Load(record);  // USEHOOK absent
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(scan.AutoHook, 0);
  EXPECT_EQ(process.HookTargets[0].EditId, 0u);
  EXPECT_EQ(process.HookTargets[0].NotifyCode, 0u);

  Put(kSectionAutoInput, "USEHOOK", "true");
  Load(record);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(scan.AutoHook, 1);
  const HookTargetTable& t = process.HookTargets;
  EXPECT_EQ(t[0].EditId, 1001u);
  EXPECT_EQ(t[0].ButtonId, 2001u);
  EXPECT_EQ(std::string(t[0].ButtonCaption), Gbk("收费"));
  EXPECT_STREQ(t[1].ButtonCaption, "before");  // Edit key 0: the entry stays as it was
  EXPECT_EQ(t[1].ButtonId, 77u);
  EXPECT_EQ(t[3].EditId, 1004u);
  EXPECT_EQ(t[3].ButtonId, 4294967295u);
  EXPECT_EQ(t[3].ButtonCaption[0], '\0');  // no caption stored: unchanged
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t[i].NotifyCode, 10101 + i);
}

TEST_F(SettingsTest, LongCaptionIsCutTo115BytesZeroPadded) {
  HookTargetTable table{};
  std::memset(table[0].ButtonCaption, 'x', sizeof table[0].ButtonCaption);
  Put(kSectionHook, "Edit0", "5");
  ASSERT_TRUE(IniWrite(kSectionHook, "Button0", std::string(300, 'c')));
  std::string han;
  for (int i = 0; i < 60; ++i) han += "收";  // 120 bytes
  Put(kSectionHook, "Edit2", "6");
  Put(kSectionHook, "Button2", "a" + han);
  LoadHookTargets(table);
  EXPECT_EQ(std::string(table[0].ButtonCaption), std::string(115, 'c'));
  EXPECT_EQ(table[0].ButtonCaption[115], '\0');
  // 1 + 57 * 2 = 115 bytes: whole characters only.
  EXPECT_EQ(std::string(table[2].ButtonCaption), Gbk("a" + han.substr(0, 57 * 3)));
  for (std::size_t i = 115; i < sizeof table[2].ButtonCaption; ++i) EXPECT_EQ(table[2].ButtonCaption[i], '\0');
}

// The hook library reads the table by these offsets.
TEST(HookTargetLayout, IsTheLibrarysLayout) {
  EXPECT_EQ(offsetof(HookTarget, ButtonCaption), 0u);
  EXPECT_EQ(offsetof(HookTarget, ButtonId), 116u);
  EXPECT_EQ(offsetof(HookTarget, EditId), 120u);
  EXPECT_EQ(offsetof(HookTarget, NotifyCode), 124u);
  EXPECT_EQ(sizeof(HookTargetTable), 640u);
}

TEST_F(SettingsTest, HookTargetsRoundTrip) {
  HookTargetTable table{};
  const std::string caption = Gbk("扣费 1");
  std::memcpy(table[0].ButtonCaption, caption.data(), caption.size());
  table[0].ButtonId = 1040;
  table[0].EditId = 1041;
  table[4].ButtonId = 3000000000u;
  table[4].EditId = 12;
  SaveHookTargets(table);
  EXPECT_EQ(IniRead(kSectionHook, "Button0"), "扣费 1");
  EXPECT_EQ(IniRead(kSectionHook, "ButtonID4"), "3000000000");
  EXPECT_EQ(IniRead(kSectionHook, "Edit2"), "0");
  EXPECT_EQ(IniRead(kSectionHook, "Button2"), "");

  HookTargetTable back{};
  LoadHookTargets(back);
  EXPECT_EQ(std::string(back[0].ButtonCaption), caption);
  EXPECT_EQ(back[0].ButtonId, 1040u);
  EXPECT_EQ(back[0].EditId, 1041u);
  EXPECT_EQ(back[4].ButtonId, 3000000000u);
  EXPECT_EQ(back[2].EditId, 0u);
}

TEST_F(SettingsTest, FirstWriteCreatesAPrivateFolderAndFile) {
  setenv("VARNOK_SYSTEM_DIR", (dir / "a" / "b" / "varnok/").c_str(), 1);
  EXPECT_EQ(IniPath(), (dir / "a" / "b" / "varnok" / "ZaviVU.Ini").string());
  ASSERT_TRUE(IniWrite(kSectionAutoInput, "USER", Scramble("op")));
  struct stat st{};
  ASSERT_EQ(stat((dir / "a" / "b" / "varnok").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string plain;
  ASSERT_EQ(UnscrambleText(IniRead(kSectionAutoInput, "user"), plain), 0);
  EXPECT_EQ(plain, "op");
}

TEST_F(SettingsTest, WritesKeepAHandEditedGbkFile) {
  std::filesystem::create_directories(dir / "sys");
  const std::string original = Gbk("; 终端设置\r\n[AUTOINPUT]\r\nPreSign=号：\r\n备注=三号窗口\r\n");
  WriteFile(IniFile(), original);
  IniWrite(kSectionAutoInput, "MinMain", "TRUE");
  EXPECT_EQ(ReadFile(IniFile()), Gbk("; 终端设置\r\n[AUTOINPUT]\r\nPreSign=号：\r\n备注=三号窗口\r\nMinMain=TRUE\r\n"));
  Put(kSectionAutoInput, "AutoAddPreSign", "1");
  Load();
  EXPECT_EQ(scan.PreSign, "号：");
  EXPECT_EQ(main.Hidden, 1);
}

namespace {

// The mask's six bytes twice over, as text (the mask is GBK text in the
// default build; any other build's mask is replaced by the GBK text of 密码).
std::string Mask() {
  const auto& mask = ScrambleMask();
  std::string bytes(mask.begin(), mask.end()), utf8;
  if (!varnok::platform::FromCodePage(bytes + bytes, utf8)) varnok::platform::FromCodePage(Gbk("密码密码密码"), utf8);
  return utf8;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// A credential comes back as itself up to 1020 code-page bytes (its stored
// form of 2040 characters is what a read gives back whole); past that it
// would come back different, so its writers refuse it.
TEST_F(SettingsTest, AScrambledValueFitsUpTo1020CodePageBytes) {
  struct Case {
    const char* what;
    std::string plain;
    ScrambleFit fit;
    std::size_t bytes, character;
  } cases[] = {
      {"510 Chinese characters", Repeat("密", 510), ScrambleFit::Fits, 1020, 0},
      {"one byte more", Repeat("密", 510) + "a", ScrambleFit::TooLong, 1021, 511},
      {"a Chinese character across the limit", "a" + Repeat("密", 510), ScrambleFit::TooLong, 1021, 511},
      {"mixed, at the limit", "a" + Repeat("密", 509) + "b", ScrambleFit::Fits, 1020, 0},
      {"1020 ASCII", std::string(1020, 'p'), ScrambleFit::Fits, 1020, 0},
      {"1021 ASCII", std::string(1021, 'p'), ScrambleFit::TooLong, 1021, 1021},
      {"empty", "", ScrambleFit::Fits, 0, 0},
      // Bytes equal to the mask bytes of their places come back too.
      {"the mask itself", Mask(), ScrambleFit::Fits, 12, 0},
      {"outside the code page", "a\xF0\x9F\x98\x80", ScrambleFit::NotInCodePage, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScrambleCheck check = CheckScrambledValue(c.plain);
    EXPECT_EQ(check.fit, c.fit);
    EXPECT_EQ(check.bytes, c.bytes);
    EXPECT_EQ(check.character, c.character);
    if (c.plain.empty() || c.fit == ScrambleFit::NotInCodePage) continue;
    // Through the file: what fits comes back, what does not comes back different.
    ASSERT_TRUE(IniWrite(kSectionAutoInput, "DBPWD", Scramble(c.plain)));
    std::string back;
    UnscrambleText(IniRead(kSectionAutoInput, "DBPWD"), back);
    if (c.fit == ScrambleFit::Fits)
      EXPECT_EQ(back, c.plain);
    else
      EXPECT_NE(back, c.plain);
  }
}

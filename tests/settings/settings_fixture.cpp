#include "settings_fixture.h"

#include <cstdlib>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/profile.h"

namespace varnok::test {

std::string ScrambledValue(const std::string& plain) {
  std::string out;
  config::ScrambleText(plain, out);
  return out;
}

std::string FixtureIni() {
  return "[AUTOINPUT]\n"
         "AutoStart=0\n"
         "AutoStartInput=1\n"
         "AutoAddEnter=1\n"
         "DisplayPhoto=1\n"
         "DisplayHospInfo=0\n"
         "InputOnDBFail=0\n"
         "AutoAddPreSign=1\n"
         "PreSign=#\n"
         "AutoTriEnd=1\n"
         "DeputyExtend=副卡\n"
         "TimeSpan=800\n"
         "SysID=12\n"
         "RegCode=" + ScrambledValue("A1B2C3D4E5F6") + "\n"
         "LOGIN=true\n"
         "SERVER=" + ScrambledValue("orcl") + "\n"
         "USER=" + ScrambledValue("staff") + "\n"
         "CODE=" + ScrambledValue("口令9") + "\n"
         "WebServiceUrl=http://127.0.0.1:8080/ws\n"
         "DBServerName=127.0.0.1\n"
         "Database=card\n"
         "DBUSER=" + ScrambledValue("sa") + "\n"
         "DBPWD=" + ScrambledValue("secret") + "\n"
         "DBConfirm=6\n"
         "AppID=7\n"
         "IDType=1\n"
         "USEHOOK=true\n"
         "AutoHook=1\n"
         "TermID=3\n"
         "SHOW=true\n"
         "LEFT=10\n"
         "UP=20\n"
         "Addr0=0\n"
         "Addr2=2\n"
         "Addr1=1\n"
         "CardMode=1\n"
         "RvsSn=false\n"
         "MinMain=\n"
         "[COLOR]\n"
         "Background=12615680\n"
         "Normal=13171450\n"
         "DBLoss=16777088\n"
         "CardLoss=16777088\n"
         "NotExist=16777088\n"
         "BGDBLoss=12615680\n"
         "BGCardLoss=12615680\n"
         "BGNotExist=12615680\n"
         "Loss=16777088\n"
         "BGLoss=12615680\n"
         "[HOOK]\n"
         "Button0=收费\n"
         "ButtonID0=65537\n"
         "Edit0=65538\n"
         "Button1=\n"
         "ButtonID1=0\n"
         "Edit1=0\n"
         "Button2=\n"
         "ButtonID2=0\n"
         "Edit2=0\n"
         "Button3=\n"
         "ButtonID3=0\n"
         "Edit3=0\n"
         "Button4=\n"
         "ButtonID4=0\n"
         "Edit4=0\n"
         "[SysMode]\n"
         "CardKey=FFFFFFFFFFFF\n";
}

void SettingsFixture::SetUp() {
  for (const char* name : {"VARNOK_SYSTEM_DIR", "XDG_CONFIG_HOME"}) {
    const char* old = std::getenv(name);
    savedEnv_.push_back(old ? old : "");
  }
  std::filesystem::create_directories(dir_ / "sys");
  setenv("VARNOK_SYSTEM_DIR", (dir_ / "sys").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  hookTargets_ = {};
}

void SettingsFixture::TearDown() {
  dlg_.reset();
  const char* names[] = {"VARNOK_SYSTEM_DIR", "XDG_CONFIG_HOME"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (savedEnv_[i].empty())
      unsetenv(names[i]);
    else
      setenv(names[i], savedEnv_[i].c_str(), 1);
  }
  hookTargets_ = {};
}

void SettingsFixture::WriteIni(const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string bytes;
  ASSERT_TRUE(platform::ToCodePage(crlf, bytes));
  WriteFile(IniFile(), bytes);
}

std::string SettingsFixture::With(std::string ini, const std::string& key, const std::string& value) {
  const std::string head = "\n" + key + "=";
  const std::size_t at = ini.find(head);
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return ini;
  const std::size_t end = ini.find('\n', at + 1);
  return ini.replace(at + head.size(), end - at - head.size(), value);
}

std::string SettingsFixture::IniBytes() const { return ReadFile(IniFile()); }

std::string SettingsFixture::Value(const char* section, const char* key) const {
  return platform::GetProfileString(IniFile().string(), section, key, 4096);
}

std::vector<QString> SettingsFixture::Messages() const {
  std::vector<QString> out;
  for (const std::string& text : boxes_.Texts()) out.push_back(QString::fromStdString(text));
  return out;
}

settings::CSettingsDlg& SettingsFixture::Open() {
  dlg_ = std::make_unique<settings::CSettingsDlg>(boxes_, hookTargets_);
  dlg_->SetColorPicker([](QWidget*, config::ColorRef, auto) {});  // cancelled
  dlg_->show();
  return *dlg_;
}

}  // namespace varnok::test

// Reading the settings file into the scan, window and process settings.
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"

namespace varnok::config {
namespace {

constexpr std::size_t kCardKeyMaxBytes = 63;
constexpr uint32_t kFirstNotifyCode = 10101;

std::string Auto(const char* key) { return IniRead(kSectionAutoInput, key); }

// style "01": true unless empty or exactly "0"
int32_t Bool01(const char* key) {
  std::string v = Auto(key);
  return !v.empty() && v != "0";
}
// style "true": only the exact lower-case word
int32_t BoolTrue(const char* key) { return Auto(key) == "true"; }

int32_t Int(const char* key) { return ParseIniInt(Auto(key)); }

// Empty, negative or 65536 and above give the default.
int32_t Address(const char* key, int32_t def) {
  std::string v = Auto(key);
  if (v.empty()) return def;
  int32_t n = ParseIniInt(v);
  return n < 0 || n >= 65536 ? def : n;
}

int32_t Percent(const char* key) {
  int32_t n = Int(key);
  return n < 0 || n > 100 ? 0 : n;
}

ColorRef Color(const char* key, ColorRef def) {
  std::string v = IniRead(kSectionColor, key);
  return v.empty() ? def : static_cast<ColorRef>(ParseIniInt(v));
}

std::string Cut(const std::string& text, std::size_t maxBytes) {
  return platform::TruncateToCodePageBytes(text, maxBytes);
}


// The window's start and the switches of the output.
void LoadOutput(ScanSettings& s, MainWindowSettings& main) {
  main.Hidden = Auto(kStartHiddenKey) == kStartHiddenOn;
  s.AutoAddEnter = Bool01("AutoAddEnter");
  s.DisplayPhoto = Bool01("DisplayPhoto");
  s.DisplayHospInfo = Bool01("DisplayHospInfo");
  s.InputOnDBFail = Bool01("InputOnDBFail");
  s.AutoAddPreSign = Bool01("AutoAddPreSign");
  // The affixes are read only when they are switched on.
  s.PreSign.clear();
  if (s.AutoAddPreSign) s.PreSign = Cut(Auto("PreSign"), kAffixMaxBytes);
  s.AutoTriEnd = Bool01("AutoTriEnd");
  s.DeputyExtend.clear();
  if (s.AutoTriEnd) s.DeputyExtend = Cut(Auto("DeputyExtend"), kAffixMaxBytes);
}

// The poll interval, the verification and the card system's ids; the card
// key: the registration code unscrambled, else the default key.
void LoadVerification(ScanSettings& s, MainWindowSettings& main) {
  s.TimeSpan = Int("TimeSpan");
  if (s.TimeSpan < 500) s.TimeSpan = 500;
  s.DBConfirm = Int("DBConfirm");
  if (s.DBConfirm < 1) s.DBConfirm = 0;
  main.WebServiceUrl = Auto("WebServiceUrl");
  main.LOGIN = BoolTrue("LOGIN");
  s.AppID = Int("AppID");
  s.SysID = Int("SysID");
  std::string key;
  std::string reg = Auto("RegCode");
  if (reg.empty() || UnscrambleText(reg, key) != 0 || key.empty()) key = DefaultCardKey();
  s.CardKey = Cut(key, kCardKeyMaxBytes);
}

// The monitor of the charging program and its five targets.
void LoadMonitor(ScanSettings& s, ProcessSettings& proc, const SetTargetFn& setTarget) {
  proc.USEHOOK = BoolTrue("USEHOOK");
  if (!proc.USEHOOK) {
    s.AutoHook = 0;
    return;
  }
  s.AutoHook = Bool01("AutoHook");
  LoadHookTargets(proc.HookTargets);
  for (std::size_t i = 0; i < proc.HookTargets.size(); ++i)
    proc.HookTargets[i].NotifyCode = kFirstNotifyCode + static_cast<uint32_t>(i);
  if (setTarget) setTarget(proc.HookTargets, static_cast<int>(proc.HookTargets.size()));
}

// The card's layout and the information window's place.
void LoadCardLayout(ScanSettings& s) {
  std::string mode = Auto("CardMode");
  s.CardMode = mode.empty() ? 2 : ParseIniInt(mode) % 3;
  s.RvsSn = BoolTrue("RvsSn");
  s.Addr0 = Address("Addr0", 0);
  s.Addr1 = Address("Addr1", 1);
  s.Addr2 = Address("Addr2", 2);
  s.SHOW = BoolTrue("SHOW");
  s.LEFT = Percent("LEFT");
  s.UP = Percent("UP");
}

// The reader set-up of SysMode.
void LoadReaderSetup(ScanSettings& s) {
  std::string first = IniRead(kSectionSysMode, "FirstRwd");
  s.FirstRwd = first.empty() ? 0 : ParseIniInt(first);
  if (s.FirstRwd < 1) s.FirstRwd = 0;
  std::string comp = IniRead(kSectionSysMode, "CompType");
  s.CompType = comp.empty() ? 1 : ParseIniInt(comp);
  if (s.CompType < 0) s.CompType = 1;
  s.LayoutHotkey = IniRead(kSectionSysMode, kLayoutHotkeyKey);
}

// The information window's colours; absent keys take the defaults.
void LoadColors(StatusColors& c) {
  const StatusColors def;
  c.Background = Color("Background", def.Background);
  c.Normal = Color("Normal", def.Normal);
  c.DBLoss = Color("DBLoss", def.DBLoss);
  c.CardLoss = Color("CardLoss", def.CardLoss);
  c.NotExist = Color("NotExist", def.NotExist);
  c.BGDBLoss = Color("BGDBLoss", def.BGDBLoss);
  c.BGCardLoss = Color("BGCardLoss", def.BGCardLoss);
  c.BGNotExist = Color("BGNotExist", def.BGNotExist);
  c.Loss = Color("Loss", def.Loss);
  c.BGLoss = Color("BGLoss", def.BGLoss);
}

}  // namespace

void LoadSettings(ScanSettings& s, MainWindowSettings& main, ProcessSettings& proc, const SetTargetFn& setTarget) {
  LoadOutput(s, main);
  LoadVerification(s, main);
  // The reader's port, how often a card is looked for, what is typed.
  s.IDXComm = Int("IDXComm");
  s.FindTries = 5;
  s.IDType = Int("IDType");
  s.AutoStartInput = Bool01("AutoStartInput");
  LoadMonitor(s, proc, setTarget);
  proc.TermID = Int("TermID");
  LoadCardLayout(s);
  LoadReaderSetup(s);
  LoadColors(main.Colors);
  // The caller refreshes its menu from LOGIN, USEHOOK and Hidden.
}

}  // namespace varnok::config

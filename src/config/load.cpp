#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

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

// 64-bit atol for control ids written with "%u".
int64_t ParseId(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (v < (int64_t{1} << 40)) v = v * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

uint32_t ToId(int64_t v) {
  if (v <= 0) return 0;
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

std::string Key(const char* format, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

}  // namespace

void LoadSettings(ScanSettings& s, MainWindowSettings& main, ProcessSettings& proc, const SetTargetFn& setTarget) {
  // The window's start and the switches of the output.
  main.Hidden = Auto("MinMain") == "TRUE";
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
  // The poll interval, the verification and the card system's ids.
  s.TimeSpan = Int("TimeSpan");
  if (s.TimeSpan < 500) s.TimeSpan = 500;
  s.DBConfirm = Int("DBConfirm");
  if (s.DBConfirm < 1) s.DBConfirm = 0;
  main.WebServiceUrl = Auto("WebServiceUrl");
  main.LOGIN = BoolTrue("LOGIN");
  s.AppID = Int("AppID");
  s.SysID = Int("SysID");
  // The card key: the registration code unscrambled, else the default key.
  std::string key;
  std::string reg = Auto("RegCode");
  if (reg.empty() || UnscrambleText(reg, key) != 0 || key.empty()) key = DefaultCardKey();
  s.CardKey = Cut(key, kCardKeyMaxBytes);
  // The reader's port, how often a card is looked for, what is typed.
  s.IDXComm = Int("IDXComm");
  s.FindTries = 5;
  s.IDType = Int("IDType");
  s.AutoStartInput = Bool01("AutoStartInput");
  // The monitor of the charging program and its five targets.
  proc.USEHOOK = BoolTrue("USEHOOK");
  if (proc.USEHOOK) {
    s.AutoHook = Bool01("AutoHook");
    LoadHookTargets(proc.HookTargets);
    for (std::size_t i = 0; i < proc.HookTargets.size(); ++i)
      proc.HookTargets[i].NotifyCode = kFirstNotifyCode + static_cast<uint32_t>(i);
    if (setTarget) setTarget(proc.HookTargets, static_cast<int>(proc.HookTargets.size()));
  } else {
    s.AutoHook = 0;
  }
  // The terminal, the card's layout and the information window's place.
  proc.TermID = Int("TermID");
  std::string mode = Auto("CardMode");
  s.CardMode = mode.empty() ? 2 : ParseIniInt(mode) % 3;
  s.RvsSn = BoolTrue("RvsSn");
  s.Addr0 = Address("Addr0", 0);
  s.Addr1 = Address("Addr1", 1);
  s.Addr2 = Address("Addr2", 2);
  s.SHOW = BoolTrue("SHOW");
  s.LEFT = Percent("LEFT");
  s.UP = Percent("UP");
  // The reader set-up of SysMode.
  std::string first = IniRead(kSectionSysMode, "FirstRwd");
  s.FirstRwd = first.empty() ? 0 : ParseIniInt(first);
  if (s.FirstRwd < 1) s.FirstRwd = 0;
  std::string comp = IniRead(kSectionSysMode, "CompType");
  s.CompType = comp.empty() ? 1 : ParseIniInt(comp);
  if (s.CompType < 0) s.CompType = 1;
  s.LayoutHotkey = IniRead(kSectionSysMode, kLayoutHotkeyKey);
  // The information window's colours; absent keys take the defaults.
  const StatusColors def;
  StatusColors& c = main.Colors;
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
  // The caller refreshes its menu from LOGIN, USEHOOK and Hidden.
}

void LoadHookTargets(HookTargetTable& table) {
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    HookTarget& t = table[static_cast<std::size_t>(i)];
    int64_t edit = ParseId(IniRead(kSectionHook, Key("Edit%d", i)));
    if (edit <= 0) continue;  // not in use: the entry keeps what it holds
    t.EditId = ToId(edit);
    t.ButtonId = ToId(ParseId(IniRead(kSectionHook, Key("ButtonID%d", i))));
    std::string caption = IniRead(kSectionHook, Key("Button%d", i));
    if (caption.empty()) continue;
    std::string bytes;
    if (!platform::ToCodePage(Cut(caption, kCaptionMaxBytes), bytes)) continue;
    std::memset(t.ButtonCaption, 0, sizeof t.ButtonCaption);
    std::memcpy(t.ButtonCaption, bytes.data(), std::min(bytes.size(), kCaptionMaxBytes));
  }
}

namespace {

// The three keys of entry i, each written always or only when what the file
// holds reads as something else (a hand-set "065538" stays as it is).
void SaveHookTarget(const HookTarget& t, int i, bool onlyChanged) {
  const std::size_t len = strnlen(t.ButtonCaption, kCaptionMaxBytes);
  const std::string caption =
      platform::FromCodePageTruncated(std::string_view(t.ButtonCaption, len), kCaptionMaxBytes);
  const std::string captionKey = Key("Button%d", i);
  if (!onlyChanged || Cut(IniRead(kSectionHook, captionKey), kCaptionMaxBytes) != caption)
    IniWrite(kSectionHook, captionKey, caption);
  for (auto [format, id] : {std::pair{"ButtonID%d", t.ButtonId}, std::pair{"Edit%d", t.EditId}}) {
    const std::string key = Key(format, i);
    if (!onlyChanged || ToId(ParseId(IniRead(kSectionHook, key))) != id)
      IniWrite(kSectionHook, key, std::to_string(id));
  }
}

bool SameTarget(const HookTarget& a, const HookTarget& b) {
  return a.ButtonId == b.ButtonId && a.EditId == b.EditId &&
         strncmp(a.ButtonCaption, b.ButtonCaption, kCaptionMaxBytes) == 0;
}

}  // namespace

void SaveHookTargets(const HookTargetTable& table) {
  for (int i = 0; i < static_cast<int>(table.size()); ++i) SaveHookTarget(table[static_cast<std::size_t>(i)], i, false);
}

void SaveChangedHookTargets(const HookTargetTable& table) {
  HookTargetTable stored{};
  LoadHookTargets(stored);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!SameTarget(table[at], stored[at])) SaveHookTarget(table[at], i, true);
  }
}

}  // namespace varnok::config

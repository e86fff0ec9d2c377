#pragma once
// The settings file ZaviVU.Ini: where it lives, its keys, how each value is
// parsed and defaulted, and the records the rest of the program reads.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/scan_settings.h"

namespace varnok::config {

inline constexpr const char* kIniFileName = "ZaviVU.Ini";
inline constexpr const char* kSectionAutoInput = "AUTOINPUT";
inline constexpr const char* kSectionSysMode = "SysMode";
inline constexpr const char* kSectionColor = "COLOR";
inline constexpr const char* kSectionHook = "HOOK";

// The longest texts the program keeps, in code-page bytes: the loader cuts
// to them, the settings dialog's fields hold no more, `varnok-config`
// refuses longer ones.
inline constexpr std::size_t kAffixMaxBytes = 20;          // PreSign, DeputyExtend
inline constexpr std::size_t kDBServerNameMaxBytes = 100;  // DBServerName, Database
inline constexpr std::size_t kDBCredentialMaxBytes = 255;  // DBUSER, DBPWD as typed
inline constexpr std::size_t kCaptionMaxBytes = 115;       // of HookTarget::ButtonCaption

// A colour as the settings file stores it: 0x00BBGGRR.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return c & 0xFF; }
constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

// The information window's colours per customer status, in the main window's
// member order.
struct StatusColors {
  ColorRef Normal = 0xC8FAFA;
  ColorRef Loss = 0xFFFF80;
  ColorRef NotExist = 0xFFFF80;
  ColorRef CardLoss = 0xFFFF80;
  ColorRef DBLoss = 0xFFFF80;
  ColorRef Background = 0xC08000;
  ColorRef BGNotExist = 0xC08000;
  ColorRef BGCardLoss = 0xC08000;
  ColorRef BGDBLoss = 0xC08000;
  ColorRef BGLoss = 0xC08000;
};

// The loaded settings that are the main window's members.
struct MainWindowSettings {
  std::string WebServiceUrl;
  StatusColors Colors;
  uint8_t LOGIN = 0;
  uint8_t Hidden = 0;  // from MinMain; toggled by the hide command, written back at exit
};

// One watched button and amount-field pair of the charging program, shared
// with the hook library: 128 bytes.
struct HookTarget {
  char ButtonCaption[116];  // code page, zero-terminated and zero-padded
  uint32_t ButtonId;
  uint32_t EditId;          // 0 = entry not in use
  uint32_t NotifyCode;      // 10101 + entry index once loaded with USEHOOK on
};
static_assert(sizeof(HookTarget) == 128);
using HookTargetTable = std::array<HookTarget, 5>;

// Values that are the whole program's rather than the main window's: the
// main window owns them and hands them to the parts that read them.
struct ProcessSettings {
  uint8_t USEHOOK = 0;
  int32_t TermID = 0;
  HookTargetTable HookTargets{};
};

// The full path of the settings file, rebuilt on every call.
std::string IniPath();

// One value of the settings file (empty when absent), UTF-8. The scrambled
// keys of AUTOINPUT (SERVER, USER, CODE, DBUSER, DBPWD, RegCode) are read
// whole up to their longest legal value, the others cut at 259 bytes.
std::string IniRead(std::string_view section, std::string_view key);
// Always reports success; the outcome of the write is not checked.
bool IniWrite(std::string_view section, std::string_view key, std::string_view value);
// The same write for the administrator's tools, which must say when it failed:
// false when the file could not be written (no folder, no permission) or the
// code page cannot hold the value.
bool IniWriteChecked(std::string_view section, std::string_view key, std::string_view value);

// Whether the key is stored scrambled (ScrambleText) in the settings file:
// the credentials SERVER, USER, CODE, DBUSER, DBPWD and the card-key
// registration code RegCode, all of section AUTOINPUT.
bool IsScrambledKey(std::string_view section, std::string_view key);

// 0 on success, -1 on empty input (the output is then left untouched). They
// work on the code-page bytes of the text.
int ScrambleText(std::string_view plain, std::string& scrambled);
int UnscrambleText(std::string_view scrambled, std::string& plain);

// The longest plain text, in code-page bytes, that a scrambled key holds:
// its stored form takes two characters a byte, and a read gives back at most
// twice this many.
inline constexpr std::size_t kScrambledPlainMaxBytes = 1020;

// Whether a text comes back as itself once stored scrambled. Writers of the
// scrambled keys refuse a value that does not, rather than store one that
// reads back as something else.
enum class ScrambleFit {
  Fits,           // the empty text too: it is stored as the empty text
  NotInCodePage,  // a character the code page cannot hold
  TooLong,        // more than kScrambledPlainMaxBytes code-page bytes
};
struct ScrambleCheck {
  ScrambleFit fit = ScrambleFit::Fits;
  std::size_t bytes = 0;      // code-page bytes of the text (up to a character that cannot be held)
  std::size_t character = 0;  // 1-based: the first character that does not fit or cannot be held
};
ScrambleCheck CheckScrambledValue(std::string_view plain);

// Hands the table to the hook library; empty while there is none.
using SetTargetFn = std::function<void(HookTargetTable&, int count)>;

// Fills the records from the file in the fixed loading order. Needs no
// window: the caller refreshes its menu from the records afterwards.
void LoadSettings(ScanSettings& scan, MainWindowSettings& main, ProcessSettings& process,
                  const SetTargetFn& setTarget = {});

// Built-in defaults of two hand-set keys of section SysMode: the card key
// (CardKey, used when RegCode is empty) and the reader set-up's six-digit
// text (SetupCode).
inline constexpr const char* kBuiltInCardKey = "FFFFFFFFFFFF";
inline constexpr const char* kBuiltInSetupCode = "123456";

// Hand-set key LayoutHotkey of section SysMode: a keyboard-layout hot key that
// a site's input method really switches on, typed before the identifier of
// each new card in keystroke mode. Format: "Ctrl", "Shift" (any order, any
// case) and one letter, digit or "Space", joined by "+", e.g. "Ctrl+Shift+1".
// Absent or empty, the default, sends no hot key; a value that cannot be read
// sends none either. Nothing writes it; ScanSettings::LayoutHotkey holds it.
inline constexpr const char* kLayoutHotkeyKey = "LayoutHotkey";

// Key MinMain of section AUTOINPUT: "TRUE" starts the main window hidden in
// the tray (MainWindowSettings::Hidden); the window writes the operator's
// choice back at Exit.
inline constexpr const char* kStartHiddenKey = "MinMain";
inline constexpr const char* kStartHiddenOn = "TRUE";

// The six-digit text of the reader set-up: hand-set key SetupCode of section
// SysMode, the built-in value when absent. (The default card key is the
// hand-set key CardKey of SysMode in the same way, used when RegCode is empty.)
std::string ReaderSetupCode();

void LoadHookTargets(HookTargetTable& table);
void SaveHookTargets(const HookTargetTable& table);
// Writes only the entries of `table` that differ from what the file holds
// (button id, amount-field id, caption), each key only when its text changes.
void SaveChangedHookTargets(const HookTargetTable& table);

}  // namespace varnok::config

namespace varnok::config {

// The default card key: hand-set key CardKey of section SysMode, the built-in
// value when absent. LoadSettings uses it when RegCode is empty or unusable.
std::string DefaultCardKey();

// The 6-byte mask of ScrambleText and UnscrambleText, fixed in the build.
const std::array<uint8_t, 6>& ScrambleMask();

// An integer by the rules of atol: leading blanks, an optional sign, digits up
// to the first other character; no digits give 0. Saturates at the 32-bit
// limits.
int32_t ParseIniInt(std::string_view text);

}  // namespace varnok::config

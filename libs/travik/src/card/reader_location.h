#pragma once
// Where the virtual readers live. Shared by the reader library and the card
// tool, so both find the same folder:
//   settings file  <system dir>/ZaviVU.Ini, the system dir being
//                  VARNOK_SYSTEM_DIR, else $XDG_CONFIG_HOME/varnok,
//                  else ~/.config/varnok
//   base folder    key ReaderDir of section SysMode when set, else
//                  VARNOK_READER_DIR when set, else <system dir>/readers
//   reader n       the folder <base>/<n>, n being IDXComm of AUTOINPUT
//                  for the library (0 when absent)
#include <optional>
#include <string>
#include <string_view>

namespace travik {

std::string SystemDir();
std::string SettingsFilePath();

// One value of the settings file, read the way the program reads it (UTF-8,
// empty when absent).
std::string SettingsValue(std::string_view section, std::string_view key);

std::string ReaderBaseDir();

// IDXComm of section AUTOINPUT as the program reads it (leading integer,
// 0 when absent or not a number).
int ReaderIndexFromSettings();

// <base>/<n>; empty for a negative n.
std::string ReaderFolder(int n);

// Parses a reader number given by a user: decimal digits only, 0..99999.
std::optional<int> ParseReaderNumber(std::string_view text);

}  // namespace travik

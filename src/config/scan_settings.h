#pragma once
// The settings record the scan worker reads, its fields in their fixed order.
// Texts are UTF-8; their limits count code-page bytes.
#include <cstdint>
#include <string>

namespace varnok::config {

// The bits of DBConfirm: verify through the web service, verify against the
// identity database, and read that database in the current schema.
inline constexpr int32_t kConfirmWeb = 1;
inline constexpr int32_t kConfirmDb = 2;
inline constexpr int32_t kConfirmCurrentSchema = 4;

struct ScanSettings {
  int32_t AutoStartInput = 0;
  int32_t AutoAddEnter = 0;
  int32_t DisplayPhoto = 0;
  int32_t AutoAddPreSign = 0;
  int32_t DBConfirm = 0;  // kConfirm* bits
  int32_t DisplayHospInfo = 0;
  int32_t InputOnDBFail = 0;
  int32_t IDType = 0;
  int32_t FindTries = 5;  // not stored: card-detection attempts per polling round
  int32_t IDXComm = 0;
  int32_t TimeSpan = 500;
  int32_t SysID = 0;
  std::string CardKey;       // at most 63 code-page bytes
  std::string PreSign;       // at most 20
  int32_t AutoHook = 0;
  int32_t CardMode = 2;
  int32_t RvsSn = 0;
  int32_t Addr0 = 0;
  int32_t Addr1 = 1;
  int32_t Addr2 = 2;
  int32_t SHOW = 0;
  int32_t LEFT = 0;
  int32_t UP = 0;
  int32_t FirstRwd = 0;
  int32_t CompType = 1;
  int32_t AutoTriEnd = 0;
  std::string DeputyExtend;  // at most 20
  int32_t AppID = 0;
  // Hand-set key LayoutHotkey of section SysMode: the keyboard-layout hot key
  // sent before the output of each new card in keystroke mode, as modifier
  // names and one key joined by "+" (for example "Ctrl+Shift+1"). Empty, the
  // default, sends none.
  std::string LayoutHotkey;
};

}  // namespace varnok::config

#include "app/libraries.h"

#include "app/message_box.h"
#include "res/strings.h"

namespace varnok::app {
namespace {
template <typename Fn>
void Resolve(const platform::Library& lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(lib.Symbol(name));
}
}  // namespace

std::string LibraryFileSetting(const char* key, const char* fallback) {
  std::string value = config::IniRead(config::kSectionSysMode, key);
  return value.empty() ? std::string(fallback) : value;
}

CKeyHookLib::CKeyHookLib(const std::string& file) {
  if (file.empty() || file == kNotInstalled) return;
  if (!lib_.Load(file)) {
    ShowMessageBox(nullptr, res::kStr34056, BoxIcon::None);
    return;
  }
  Resolve(lib_, "StartHook", startHook_);
  Resolve(lib_, "SetTarget", setTarget_);
  Resolve(lib_, "StopHook", stopHook_);
  Resolve(lib_, "PauseHook", pauseHook_);
  Resolve(lib_, "ContinueHook", continueHook_);
}

CKeyHookLib::~CKeyHookLib() = default;

int CKeyHookLib::StartHook(uintptr_t amountFieldWindow) {
  return startHook_ ? startHook_(amountFieldWindow) : 0;
}

void CKeyHookLib::SetTarget(config::HookTargetTable& table, int count) {
  if (setTarget_) setTarget_(table.data(), count);
}

void CKeyHookLib::StopHook() {
  if (stopHook_) stopHook_();
}

void CKeyHookLib::PauseHook() {
  if (pauseHook_) pauseHook_();
}

void CKeyHookLib::ContinueHook() {
  if (continueHook_) continueHook_();
}

CWebServiceLib::CWebServiceLib(const std::string& file) {
  if (file.empty() || file == kNotInstalled) return;
  if (!lib_.Load(file)) ShowMessageBox(nullptr, res::kStr34055, BoxIcon::None);
}

CWebServiceLib::~CWebServiceLib() = default;

}  // namespace varnok::app

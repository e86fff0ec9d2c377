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

CKeyHookLib::CKeyHookLib(const std::string& file, platform::Boxes& boxes) {
  if (file.empty() || file == kNotInstalled) return;
  if (!lib_.Load(file)) {
    ShowMessageBox(boxes, nullptr, res::kKeyHookLoadFailed, BoxIcon::None);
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

CWebServiceLib::CWebServiceLib(const std::string& file, platform::Boxes& boxes) {
  if (file.empty() || file == kNotInstalled) return;
  if (!lib_.Load(file)) {
    ShowMessageBox(boxes, nullptr, res::kWebServiceLoadFailed, BoxIcon::None);
    return;
  }
  Resolve(lib_, "xCustStatusFunc", custStatus_);
  Resolve(lib_, "xGetCustPhoto", getCustPhoto_);
  Resolve(lib_, "xGetOtherCustInfo", getOtherCustInfo_);
  Resolve(lib_, "xGetByDeptCode", getByDeptCode_);
  Resolve(lib_, "xGetDealState", getDealState_);
  Resolve(lib_, "xGetDeptName", getDeptName_);
}

CWebServiceLib::~CWebServiceLib() = default;

bool CWebServiceLib::HasLookupEntryPoints() const {
  return custStatus_ && getCustPhoto_ && getOtherCustInfo_ && getDeptName_;
}

int32_t CWebServiceLib::xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId) {
  return custStatus_ ? custStatus_(url, outId, cardNo, appId) : kWebCallAbsent;
}

int32_t CWebServiceLib::xGetCustPhoto(const char* url, const char* outId, const char* photoPath, int32_t appId) {
  return getCustPhoto_ ? getCustPhoto_(url, outId, photoPath, appId) : kWebCallAbsent;
}

int32_t CWebServiceLib::xGetOtherCustInfo(const char* url, const char* outId, char* barcode, int32_t appId) {
  return getOtherCustInfo_ ? getOtherCustInfo_(url, outId, barcode, appId) : kWebCallAbsent;
}

int32_t CWebServiceLib::xGetByDeptCode(const char* url, const char* deptCode, char* deptName, int32_t appId) {
  return getByDeptCode_ ? getByDeptCode_(url, deptCode, deptName, appId) : kWebCallAbsent;
}

int32_t CWebServiceLib::xGetDealState(const char* url, const char* outId, int32_t dealNo, int32_t appId) {
  return getDealState_ ? getDealState_(url, outId, dealNo, appId) : kWebCallAbsent;
}

int32_t CWebServiceLib::xGetDeptName(const char* url, const char* outId, char* deptName, int32_t appId) {
  return getDeptName_ ? getDeptName_(url, outId, deptName, appId) : kWebCallAbsent;
}

}  // namespace varnok::app

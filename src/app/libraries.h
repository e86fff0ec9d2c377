#pragma once
// The two libraries loaded at run time: the charging-program monitor (hook
// library) and the web-service client. Either may be absent; then every
// operation of theirs is skipped.
//
// Which file is loaded: the hand-set keys KeyHookLibrary and
// WebServiceLibrary of section SysMode (a file name, searched as usual and
// then beside the program, or a path), else libKeyHook.so and
// libWebService.so. The value "-" means the library is not installed: no
// load is attempted and no box is shown.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "platform/boxes.h"
#include "platform/library.h"
#include "verify/web_lookup.h"

namespace varnok::app {

inline constexpr const char* kKeyHookLibraryKey = "KeyHookLibrary";
inline constexpr const char* kWebServiceLibraryKey = "WebServiceLibrary";
inline constexpr const char* kDefaultKeyHookFile = "libKeyHook.so";
inline constexpr const char* kDefaultWebServiceFile = "libWebService.so";
inline constexpr const char* kNotInstalled = "-";

// The file named by `key` of section SysMode, or `fallback` when the key is
// empty.
std::string LibraryFileSetting(const char* key, const char* fallback);

// The hook library. Its entry points, all C functions:
//   int  StartHook(uintptr_t amountFieldWindow);   non-zero: watching installed
//   void SetTarget(HookTarget* table, int count);
//   void StopHook(void);
//   void PauseHook(void);
//   void ContinueHook(void);
// It posts its notifications with VarnokPostKeyDown (platform/qt/window_messages.h).
class CKeyHookLib {
 public:
  // Loads `file` at once; a failed load shows res::kKeyHookLoadFailed in a box.
  CKeyHookLib(const std::string& file, platform::Boxes& boxes);
  virtual ~CKeyHookLib();
  CKeyHookLib(const CKeyHookLib&) = delete;
  CKeyHookLib& operator=(const CKeyHookLib&) = delete;

  bool Present() const { return lib_.IsLoaded(); }

  // 0 while absent.
  int StartHook(uintptr_t amountFieldWindow);
  void SetTarget(config::HookTargetTable& table, int count);
  void StopHook();
  void PauseHook();
  void ContinueHook();

 private:
  platform::Library lib_;
  int (*startHook_)(uintptr_t) = nullptr;
  void (*setTarget_)(config::HookTarget*, int) = nullptr;
  void (*stopHook_)() = nullptr;
  void (*pauseHook_)() = nullptr;
  void (*continueHook_)() = nullptr;
};

// The web-service client library. Its entry points, all C functions taking
// code-page texts (libs/webservice/include/webservice.h):
//   int32_t xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId);
//   int32_t xGetCustPhoto(const char* url, const char* outId, const char* photoPath, int32_t appId);
//   int32_t xGetOtherCustInfo(const char* url, const char* outId, char* barcode22, int32_t appId);
//   int32_t xGetByDeptCode(const char* url, const char* deptCode, char* deptName200, int32_t appId);
//   int32_t xGetDealState(const char* url, const char* outId, int32_t dealNo, int32_t appId);
//   int32_t xGetDeptName(const char* url, const char* outId, char* deptName200, int32_t appId);
class CWebServiceLib : public verify::WebServiceCalls {
 public:
  // Loads `file` at once; a failed load shows res::kWebServiceLoadFailed in a box.
  CWebServiceLib(const std::string& file, platform::Boxes& boxes);
  ~CWebServiceLib() override;
  CWebServiceLib(const CWebServiceLib&) = delete;
  CWebServiceLib& operator=(const CWebServiceLib&) = delete;

  bool Present() const { return lib_.IsLoaded(); }
  bool HasLookupEntryPoints() const override;

  // A missing entry point gives kWebCallAbsent.
  static constexpr int32_t kWebCallAbsent = -1007;
  int32_t xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId) override;
  int32_t xGetCustPhoto(const char* url, const char* outId, const char* photoPath, int32_t appId) override;
  int32_t xGetOtherCustInfo(const char* url, const char* outId, char* barcode, int32_t appId) override;
  int32_t xGetByDeptCode(const char* url, const char* deptCode, char* deptName, int32_t appId);
  int32_t xGetDealState(const char* url, const char* outId, int32_t dealNo, int32_t appId);
  int32_t xGetDeptName(const char* url, const char* outId, char* deptName, int32_t appId) override;

 private:
  using TextFn = int32_t (*)(const char*, const char*, const char*, int32_t);
  using BufferFn = int32_t (*)(const char*, const char*, char*, int32_t);
  using NumberFn = int32_t (*)(const char*, const char*, int32_t, int32_t);

  platform::Library lib_;
  NumberFn custStatus_ = nullptr;
  TextFn getCustPhoto_ = nullptr;
  BufferFn getOtherCustInfo_ = nullptr;
  BufferFn getByDeptCode_ = nullptr;
  NumberFn getDealState_ = nullptr;
  BufferFn getDeptName_ = nullptr;
};

}  // namespace varnok::app

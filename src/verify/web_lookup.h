#pragma once
// Verification through the web-service library: status, barcode, photo and
// department of the card being handled.
//
// Hand-set keys of section SysMode (milliseconds, positive integers; anything
// else keeps the default):
//   WebServiceConnectMs  connecting to the service, per call (300)
//   WebServiceCallMs     one call from start to the whole answer (300)
//   WebServiceLookupMs   all calls of one card together (1000); a call that
//                        would start after this is not made
// The calls block the window thread, so together they stay near a second
// even against a service that accepts and never answers.
#include <atomic>
#include <cstdint>
#include <string>

#include "config/scan_settings.h"
#include "scan/customer_record.h"

namespace varnok::verify {

// Shown when the library or one of its entry points is missing: nothing is
// verified and nothing typed.
inline constexpr const char* kStatusWebServiceAbsent = "未装载Web服务库";

// The service's verdicts besides the card's own normal and lost texts
// (scan/customer_record.h), which it gives too.
inline constexpr const char* kStatusBlacklisted = "黑卡";
inline constexpr const char* kStatusOutsideAccounts = "帐外卡";
inline constexpr const char* kStatusWrongCardState = "卡状态不对";

// The status text of a status code of xCustStatusFunc.
const char* StatusTextOfWebCode(int32_t code);

// What a failure result of the library's calls (WS_ERR_) means; nullptr for
// a result that is not a failure.
const char* WebCallFailureReason(int32_t rc);

// The library's entry points the lookup calls, with their arguments as the
// library takes them (code-page texts, caller's buffers of 22 and 200 bytes).
class WebServiceCalls {
 public:
  virtual ~WebServiceCalls() = default;
  // The four entry points of a lookup are all there.
  virtual bool HasLookupEntryPoints() const = 0;
  virtual int32_t xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId) = 0;
  virtual int32_t xGetCustPhoto(const char* url, const char* outId, const char* photoPath, int32_t appId) = 0;
  virtual int32_t xGetOtherCustInfo(const char* url, const char* outId, char* barcode, int32_t appId) = 0;
  virtual int32_t xGetDeptName(const char* url, const char* outId, char* deptName, int32_t appId) = 0;
};

struct WebLookupTimeouts {
  int connectMs = 300;
  int callMs = 300;
  int lookupMs = 1000;
};

// The hand-set keys above, read now.
WebLookupTimeouts LoadWebLookupTimeouts();

// The service address with the time-outs of one call appended as options
// (after '#', never sent to the service), in UTF-8.
std::string AddressWithTimeouts(const std::string& url, int connectMs, int totalMs);

// Refines `record` through the library; always true. Clears `outputAllowed`
// and sets it only for status code 0. Writes one run-log line per failed call.
bool LookupByWebService(WebServiceCalls& lib, const std::string& webServiceUrl, const config::ScanSettings& settings,
                        scan::CustomerRecord& record, std::atomic<int32_t>& outputAllowed,
                        const WebLookupTimeouts& timeouts);

}  // namespace varnok::verify

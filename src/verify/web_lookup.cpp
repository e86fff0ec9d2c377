#include "verify/web_lookup.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "display/photo_files.h"
#include "log/run_log.h"
#include "platform/codepage.h"

namespace varnok::verify {
namespace {

constexpr int32_t kLogLevelWeb = 10;
// A call with less time left than this is not started.
constexpr int kMinCallMs = 20;
constexpr std::size_t kBarcodeBuffer = 22;
constexpr std::size_t kDeptBuffer = 200;

// Results of the library that mean the call failed, and why.
const char* FailureReason(int32_t rc) {
  switch (rc) {
    case -1001:
      return "the service cannot be reached";
    case -1002:
      return "no answer within the time-out";
    case -1003:
      return "HTTP error status";
    case -1004:
      return "malformed answer";
    case -1005:
      return "answer too large";
    case -1006:
      return "text the code page cannot hold";
    case -1007:
      return "unusable argument or service address";
    case -1008:
      return "picture neither JPEG nor PNG";
    case -1009:
      return "picture file not written";
    case -1010:
      return "transfer failed";
    default:
      return nullptr;
  }
}

bool Failed(int32_t rc) { return FailureReason(rc) != nullptr; }

void LogFailure(const char* call, const std::string& outId, const char* reason, int32_t rc) {
  log::WriteLog(std::string("web service ") + call + " for \"" + outId + "\" failed: " + reason + " (" +
                    std::to_string(rc) + ")",
                kLogLevelWeb);
}

int Setting(const char* key, int fallback, int most) {
  const std::string text = config::IniRead(config::kSectionSysMode, key);
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  const int v = std::atoi(text.c_str());
  return (v > 0 && v <= most) ? v : fallback;
}

std::string CodePage(const std::string& utf8) {
  std::string cp;
  return platform::ToCodePage(utf8, cp) ? cp : platform::TruncateToCodePageBytes(utf8, utf8.size());
}

// Time left of one lookup; each call gets at most its own time-out of it.
class Budget {
 public:
  explicit Budget(const WebLookupTimeouts& t) : t_(t), start_(std::chrono::steady_clock::now()) {}
  // The address for the next call, or empty when no time is left.
  std::string Next(const std::string& url) const {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    const long left = t_.lookupMs - static_cast<long>(spent);
    if (left < kMinCallMs) return {};
    const int total = static_cast<int>(std::min<long>(t_.callMs, left));
    return CodePage(AddressWithTimeouts(url, std::min(t_.connectMs, total), total));
  }

 private:
  WebLookupTimeouts t_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

const char* StatusTextOfWebCode(int32_t code) {
  switch (code) {
    case 0:
      return scan::kStatusNormal;
    case -1:
    case -2:
      return kStatusBlacklisted;
    case -3:
      return scan::kStatusCardLost;
    case -4:
      return kStatusOutsideAccounts;
    default:
      return kStatusWrongCardState;
  }
}

const char* WebCallFailureReason(int32_t rc) { return FailureReason(rc); }

WebLookupTimeouts LoadWebLookupTimeouts() {
  WebLookupTimeouts t;
  t.connectMs = Setting("WebServiceConnectMs", t.connectMs, 60000);
  t.callMs = Setting("WebServiceCallMs", t.callMs, 60000);
  t.lookupMs = Setting("WebServiceLookupMs", t.lookupMs, 600000);
  return t;
}

std::string AddressWithTimeouts(const std::string& url, int connectMs, int totalMs) {
  return url + (url.find('#') == std::string::npos ? "#" : "&") + "connect_ms=" + std::to_string(connectMs) +
         "&total_ms=" + std::to_string(totalMs);
}

bool LookupByWebService(WebServiceCalls& lib, const std::string& webServiceUrl, const config::ScanSettings& s,
                        scan::CustomerRecord& r, std::atomic<int32_t>& outputAllowed, const WebLookupTimeouts& t) {
  outputAllowed = 0;
  if (!lib.HasLookupEntryPoints()) {
    r.StatusText = kStatusWebServiceAbsent;
    log::WriteLog("web service library not loaded: customer \"" + r.OutId + "\" not verified", kLogLevelWeb);
    return true;
  }
  const Budget budget(t);
  const std::string outId = CodePage(r.OutId);

  // 1. Status: the service's code replaces the card's text.
  int32_t code = -1002;
  if (const std::string url = budget.Next(webServiceUrl); !url.empty()) {
    const int32_t cardNo = static_cast<int32_t>(std::strtoll(r.CardNo.c_str(), nullptr, 10));
    code = lib.xCustStatusFunc(url.c_str(), outId.c_str(), cardNo, s.AppID);
    if (Failed(code)) LogFailure("status", r.OutId, FailureReason(code), code);
  } else {
    LogFailure("status", r.OutId, "no time left", code);
  }
  r.StatusText = StatusTextOfWebCode(code);
  if (code == 0) outputAllowed = 1;

  // 2. Barcode: the card's is discarded; the service's, if it has one.
  r.Barcode.clear();
  if (const std::string url = budget.Next(webServiceUrl); !url.empty()) {
    char buf[kBarcodeBuffer] = {};
    const int32_t rc = lib.xGetOtherCustInfo(url.c_str(), outId.c_str(), buf, s.AppID);
    if (rc == 0) r.Barcode = platform::FromCodePageTruncated(std::string_view(buf, strnlen(buf, sizeof buf)), sizeof buf - 1);
    else if (Failed(rc)) LogFailure("barcode", r.OutId, FailureReason(rc), rc);
  } else {
    LogFailure("barcode", r.OutId, "no time left", -1002);
  }

  // 3. Photo, into the cache when it is not there yet.
  if (s.DisplayPhoto) {
    const std::optional<std::string> path = display::PhotoCachePath(r.OutId);
    if (path && !display::PhotoFileExists(*path)) {
      if (const std::string url = budget.Next(webServiceUrl); !url.empty()) {
        const int32_t rc = lib.xGetCustPhoto(url.c_str(), outId.c_str(), CodePage(*path).c_str(), s.AppID);
        if (Failed(rc)) LogFailure("photo", r.OutId, FailureReason(rc), rc);
      } else {
        LogFailure("photo", r.OutId, "no time left", -1002);
      }
    }
  }

  // 4. Department, for a customer with a number.
  if (!r.OutId.empty()) {
    if (const std::string url = budget.Next(webServiceUrl); !url.empty()) {
      char buf[kDeptBuffer] = {};
      const int32_t rc = lib.xGetDeptName(url.c_str(), outId.c_str(), buf, s.AppID);
      if (rc >= 1) {
        r.Department = platform::FromCodePageTruncated(std::string_view(buf, strnlen(buf, sizeof buf)), sizeof buf - 1);
      } else if (Failed(rc)) {
        LogFailure("department", r.OutId, FailureReason(rc), rc);
      }
    } else {
      LogFailure("department", r.OutId, "no time left", -1002);
    }
  }
  return true;
}

}  // namespace varnok::verify

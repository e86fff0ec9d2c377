// LookupByWebService with the real client library against the reference
// service: the status table, the barcode, photo and department steps, the
// run-log lines, the time budget against a silent service, and a library
// that is not there.
#include "verify/web_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/temp_dir.h"
#include "webservice.h"
#include "webservice/ref_service.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;
using verify::WebLookupTimeouts;

// The linked library behind the lookup's interface; every call is counted
// with the arguments it got.
class LinkedLibrary : public verify::WebServiceCalls {
 public:
  bool HasLookupEntryPoints() const override { return present; }
  int32_t xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId) override {
    Note("status", url, outId, appId);
    return ::xCustStatusFunc(url, outId, cardNo, appId);
  }
  int32_t xGetCustPhoto(const char* url, const char* outId, const char* path, int32_t appId) override {
    Note("photo", url, outId, appId);
    photoPaths.push_back(path);
    return ::xGetCustPhoto(url, outId, path, appId);
  }
  int32_t xGetOtherCustInfo(const char* url, const char* outId, char* barcode, int32_t appId) override {
    Note("barcode", url, outId, appId);
    return ::xGetOtherCustInfo(url, outId, barcode, appId);
  }
  int32_t xGetDeptName(const char* url, const char* outId, char* dept, int32_t appId) override {
    Note("department", url, outId, appId);
    return ::xGetDeptName(url, outId, dept, appId);
  }

  bool present = true;
  std::vector<std::string> calls, urls, outIds, photoPaths;
  std::vector<int32_t> appIds;

 private:
  void Note(const char* call, const char* url, const char* outId, int32_t appId) {
    calls.push_back(call);
    urls.push_back(url);
    outIds.push_back(outId);
    appIds.push_back(appId);
  }
};

class WebLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directory("Photos");
    fs::create_directory("Log");
    setenv("VARNOK_SYSTEM_DIR", dir_.str().c_str(), 1);
    settings.AppID = 42;
    url = SharedService().Url();
  }
  void TearDown() override { fs::current_path(old_); }

  // A card as the worker leaves it.
  void Card(const std::string& outId, int cardNo) {
    record.OutId = outId;
    record.CardNo = std::to_string(cardNo);
    record.StatusText = "挂失卡";  // replaced by the service's verdict
    record.Barcode = "CARD-BARCODE";
    record.Department.clear();
  }
  bool Lookup(const WebLookupTimeouts& t = {300, 2000, 8000}) {
    lib.calls.clear();
    return verify::LookupByWebService(lib, url, settings, record, outputAllowed, t);
  }
  std::string RunLog() const { return ReadFile(dir_ / "Log/RidoZERA.log"); }
  int LogLines() const {
    const std::string log = RunLog();
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  TempDir dir_;
  fs::path old_;
  LinkedLibrary lib;
  config::ScanSettings settings;
  scan::CustomerRecord record;
  std::atomic<int32_t> outputAllowed{1};
  std::string url;
};

TEST_F(WebLookupTest, StatusCodeGivesTheStatusTextAndTheTypingGate) {
  struct Case {
    std::string outId;
    int card;
    std::string status;
    bool allowed;
  } cases[] = {
      {"S1001", 2001, "正常", true},
      {"S1003", 2003, "正常", true},  // the card says lost; the service decides
      {kBlack, CardOf(kBlack), "黑卡", false},
      {kBlackFrozen, CardOf(kBlackFrozen), "黑卡", false},
      {"S1002", 2002, "挂失卡", false},
      {kOutside, CardOf(kOutside), "帐外卡", false},
      {kOddStatus, CardOf(kOddStatus), "卡状态不对", false},
      {"S1004", 2004, "卡状态不对", false},
      {"NOBODY", 2005, "卡状态不对", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    Card(c.outId, c.card);
    outputAllowed = 1;
    EXPECT_TRUE(Lookup());
    EXPECT_EQ(record.StatusText, c.status);
    EXPECT_EQ(outputAllowed != 0, c.allowed);
  }
  EXPECT_EQ(LogLines(), 0) << RunLog();
}

TEST_F(WebLookupTest, InOrderCustomerGetsTheServicesBarcodeAndDepartment) {
  Card("S1001", 2001);
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode", "department"}));
  EXPECT_EQ(record.Barcode, "B1001");
  EXPECT_EQ(record.Department, "计算机学院");
  for (int32_t appId : lib.appIds) EXPECT_EQ(appId, 42);
  // The address carries the time-outs as options, never sent to the service.
  EXPECT_EQ(lib.urls[0], url + "#connect_ms=300&total_ms=2000");
}

TEST_F(WebLookupTest, NumbersInTheCodePageReachTheServiceIntact) {
  Card(kChineseOutId, CardOf(kChineseOutId));
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.outIds[0], "\xD1\xA7\xBA\xC5" "1");  // 学号1 in GBK
  EXPECT_EQ(record.StatusText, "正常");
  EXPECT_EQ(record.Barcode, "条码1");
  EXPECT_EQ(record.Department, "后勤处");
}

TEST_F(WebLookupTest, FailedBarcodeCallDiscardsTheCardsBarcode) {
  Card(kNoBarcode, CardOf(kNoBarcode));
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(record.StatusText, "正常");
  EXPECT_EQ(record.Barcode, "");
  EXPECT_EQ(record.Department, "");  // the department call returned 0: left as the worker cleared it
}

TEST_F(WebLookupTest, EmptyNumberMakesNoDepartmentOrPhotoCall) {
  settings.DisplayPhoto = 1;
  Card("", 2003);
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode"}));
  EXPECT_EQ(lib.outIds, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(record.StatusText, "正常");
  EXPECT_EQ(record.Barcode, "");
}

TEST_F(WebLookupTest, PhotoIsFetchedOnceIntoTheCache) {
  settings.DisplayPhoto = 1;
  Card("S1001", 2001);
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode", "photo", "department"}));
  EXPECT_EQ(lib.photoPaths.back(), "Photos/S1001.jpg");
  EXPECT_EQ(ReadFile("Photos/S1001.jpg").substr(0, 3), "\xFF\xD8\xFF");
  // Cached now: the next card of the customer asks for no photo.
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode", "department"}));
  // Without DisplayPhoto there is no photo call either.
  settings.DisplayPhoto = 0;
  fs::remove("Photos/S1001.jpg");
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode", "department"}));
}

TEST_F(WebLookupTest, NumberThatIsNoFileNameGetsNoPhotoCall) {
  settings.DisplayPhoto = 1;
  Card(kOddOutId, CardOf(kOddOutId));  // holds a '/'
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"status", "barcode", "department"}));
  EXPECT_EQ(record.StatusText, "正常");
  EXPECT_EQ(record.Barcode, "B-ODD");
}

TEST_F(WebLookupTest, RefusedPhotoAndUnconvertibleDepartmentAreLogged) {
  settings.DisplayPhoto = 1;
  Card(kGifPhoto, CardOf(kGifPhoto));
  EXPECT_TRUE(Lookup());
  EXPECT_FALSE(fs::exists("Photos/" + std::string(kGifPhoto) + ".jpg"));
  Card(kBadText, CardOf(kBadText));
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(record.Department, "");
  EXPECT_EQ(record.StatusText, "正常");
  const std::string log = RunLog();
  EXPECT_NE(log.find("photo for \"W12\" failed"), std::string::npos) << log;
  EXPECT_NE(log.find("department for \"W10\" failed"), std::string::npos) << log;
  EXPECT_EQ(LogLines(), 2) << log;
}

// Against a service that accepts and never answers, the whole lookup stays
// within its budget and the customer is not typed.
TEST_F(WebLookupTest, SilentServiceIsBoundedByTheLookupBudget) {
  RefService silent;
  std::string why;
  ASSERT_TRUE(silent.Start("silent", 0, &why)) << why;
  url = silent.Url();
  settings.DisplayPhoto = 1;
  Card("S1001", 2001);
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(Lookup(WebLookupTimeouts{}));  // the defaults: 300 ms per call, 1000 ms in all
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  std::printf("lookup against a silent service with the default time-outs: %ld ms\n", ms);
  EXPECT_LT(ms, 1000 + 500);
  EXPECT_EQ(record.StatusText, "卡状态不对");
  EXPECT_EQ(outputAllowed, 0);
  EXPECT_EQ(record.Barcode, "");
  EXPECT_EQ(LogLines(), 4) << RunLog();  // one line for each of the four steps
  EXPECT_NE(RunLog().find("status for \"S1001\" failed: no answer within the time-out"), std::string::npos);
}

TEST_F(WebLookupTest, StoppedServiceFailsClosed) {
  url = "http://127.0.0.1:1";  // nothing listens there
  Card("S1001", 2001);
  EXPECT_TRUE(Lookup());
  EXPECT_EQ(record.StatusText, "卡状态不对");
  EXPECT_EQ(outputAllowed, 0);
  EXPECT_NE(RunLog().find("the service cannot be reached"), std::string::npos) << RunLog();
}

TEST_F(WebLookupTest, AbsentLibraryIsNeverCalledAndFailsClosed) {
  lib.present = false;
  Card("S1001", 2001);
  EXPECT_TRUE(Lookup());
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_EQ(record.StatusText, verify::kStatusWebServiceAbsent);
  EXPECT_EQ(outputAllowed, 0);
  EXPECT_EQ(LogLines(), 1);
}

TEST_F(WebLookupTest, HandSetTimeOutsAreReadFromSysMode) {
  struct Case {
    const char* connect;
    const char* call;
    const char* lookup;
    WebLookupTimeouts expected;
  } cases[] = {
      {"", "", "", {300, 300, 1000}},
      {"100", "250", "900", {100, 250, 900}},
      {"0", "-5", "abc", {300, 300, 1000}},
      {"60001", "1e3", "500ms", {300, 300, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    config::IniWrite("SysMode", "WebServiceConnectMs", c.connect);
    config::IniWrite("SysMode", "WebServiceCallMs", c.call);
    config::IniWrite("SysMode", "WebServiceLookupMs", c.lookup);
    const WebLookupTimeouts t = verify::LoadWebLookupTimeouts();
    EXPECT_EQ(t.connectMs, c.expected.connectMs);
    EXPECT_EQ(t.callMs, c.expected.callMs);
    EXPECT_EQ(t.lookupMs, c.expected.lookupMs);
  }
}

}  // namespace
}  // namespace varnok::test

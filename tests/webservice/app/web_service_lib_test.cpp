// CWebServiceLib: the six entry points of the real library resolved and
// called through the wrapper, a library that lacks some of them, the
// library not installed, and the library's exports.
#include "app/libraries.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>

#include "support/exports.h"
#include "support/recording_boxes.h"
#include "verify/web_lookup.h"
#include "webservice/ref_service.h"

namespace varnok::app {
namespace {

TEST(WebServiceLib, RealLibraryResolvesAllSixAndCallsThrough) {
  platform::RecordingBoxes boxes;
  CWebServiceLib lib(WEB_SERVICE_LIBRARY, boxes);
  ASSERT_TRUE(lib.Present());
  EXPECT_TRUE(lib.HasLookupEntryPoints());
  const std::string url = test::SharedService().Url();
  EXPECT_EQ(lib.xCustStatusFunc(url.c_str(), "S1002", 2002, 1), -3);
  char barcode[22] = {}, dept[200] = {}, byCode[200] = {};
  EXPECT_EQ(lib.xGetOtherCustInfo(url.c_str(), "S1001", barcode, 1), 0);
  EXPECT_STREQ(barcode, "B1001");
  EXPECT_EQ(lib.xGetDeptName(url.c_str(), "S1001", dept, 1), 10);
  EXPECT_EQ(lib.xGetByDeptCode(url.c_str(), "D01", byCode, 1), 10);
  EXPECT_STREQ(dept, byCode);
  EXPECT_EQ(lib.xGetDealState(url.c_str(), "S1001", 99999, 1), -1);
}

TEST(WebServiceLib, MissingEntryPointsAreNeverCalled) {
  platform::RecordingBoxes boxes;
  CWebServiceLib lib(PARTIAL_WEB_SERVICE_LIBRARY, boxes);
  ASSERT_TRUE(lib.Present());
  EXPECT_FALSE(lib.HasLookupEntryPoints());
  char buf[200] = {};
  EXPECT_EQ(lib.xGetDeptName("http://127.0.0.1:1", "S1001", buf, 1), CWebServiceLib::kWebCallAbsent);
  EXPECT_EQ(lib.xGetCustPhoto("http://127.0.0.1:1", "S1001", "Photos/x.jpg", 1), CWebServiceLib::kWebCallAbsent);
  EXPECT_EQ(lib.xGetByDeptCode("http://127.0.0.1:1", "D01", buf, 1), CWebServiceLib::kWebCallAbsent);
  EXPECT_EQ(lib.xGetDealState("http://127.0.0.1:1", "S1001", 1, 1), CWebServiceLib::kWebCallAbsent);
  EXPECT_EQ(lib.xCustStatusFunc("http://127.0.0.1:1", "S1001", 2001, 1), 0);

  // The lookup fails closed although the status call would say "in order".
  config::ScanSettings settings;
  scan::CustomerRecord record;
  record.OutId = "S1001";
  record.StatusText = "正常";
  std::atomic<int32_t> allowed{1};
  EXPECT_TRUE(verify::LookupByWebService(lib, "http://127.0.0.1:1", settings, record, allowed, {}));
  EXPECT_EQ(allowed, 0);
  EXPECT_EQ(record.StatusText, verify::kStatusWebServiceAbsent);
}

TEST(WebServiceLib, NotInstalledLoadsNothing) {
  platform::RecordingBoxes boxes;
  CWebServiceLib lib(kNotInstalled, boxes);
  EXPECT_FALSE(lib.Present());
  EXPECT_FALSE(lib.HasLookupEntryPoints());
  EXPECT_EQ(lib.xCustStatusFunc("http://127.0.0.1:1", "S1001", 2001, 1), CWebServiceLib::kWebCallAbsent);
}

TEST(WebServiceLib, LibraryExportsExactlyTheSixFunctions) {
  const auto exported = test::ExportedSymbols(WEB_SERVICE_LIBRARY);
  ASSERT_TRUE(exported);
  const std::set<std::string>& names = *exported;
  EXPECT_EQ(names, (std::set<std::string>{"xCustStatusFunc", "xGetCustPhoto", "xGetOtherCustInfo", "xGetByDeptCode",
                                          "xGetDealState", "xGetDeptName"}));
}

}  // namespace
}  // namespace varnok::app

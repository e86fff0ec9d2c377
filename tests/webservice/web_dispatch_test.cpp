// The web-service verdict through the dispatcher: a missing library or an
// unreachable service is never typed, whatever InputOnDBFail says, and the
// customer shows in the not-found colours.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "display/info_dlg.h"
#include "display/tip_dlg.h"
#include "platform/beeper.h"
#include "scan/notify.h"
#include "support/recording_beeper.h"
#include "support/temp_dir.h"
#include "verify/dispatcher.h"
#include "verify/web_lookup.h"
#include "webservice.h"
#include "webservice/ref_service.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

class Library : public verify::WebServiceCalls {
 public:
  bool HasLookupEntryPoints() const override { return present; }
  int32_t xCustStatusFunc(const char* u, const char* o, int32_t c, int32_t a) override {
    ++calls;
    return ::xCustStatusFunc(u, o, c, a);
  }
  int32_t xGetCustPhoto(const char* u, const char* o, const char* p, int32_t a) override {
    ++calls;
    return ::xGetCustPhoto(u, o, p, a);
  }
  int32_t xGetOtherCustInfo(const char* u, const char* o, char* b, int32_t a) override {
    ++calls;
    return ::xGetOtherCustInfo(u, o, b, a);
  }
  int32_t xGetDeptName(const char* u, const char* o, char* b, int32_t a) override {
    ++calls;
    return ::xGetDeptName(u, o, b, a);
  }
  bool present = true;
  int calls = 0;
};

// The main window's lookups with a database that never connects.
class Lookups : public verify::CustomerLookups {
 public:
  Lookups(Library& lib, const config::ScanSettings& s, scan::CustomerRecord& r, std::atomic<int32_t>& allowed)
      : lib_(lib), s_(s), r_(r), allowed_(allowed) {}
  bool ConnectIdentityDb() override {
    ++connects;
    return false;
  }
  bool LookupClassic() override { return false; }
  bool LookupCurrent() override { return false; }
  bool LookupByWebService() override {
    return verify::LookupByWebService(lib_, url, s_, r_, allowed_, verify::WebLookupTimeouts{});
  }
  bool DbConnected() const override { return false; }
  bool DbConnecting() const override { return false; }
  int& IdleCount() override { return idle_; }
  std::string url = "http://127.0.0.1:1";
  int connects = 0;

 private:
  Library& lib_;
  const config::ScanSettings& s_;
  scan::CustomerRecord& r_;
  std::atomic<int32_t>& allowed_;
  int idle_ = 0;
};

class WebDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directory("Log");
    ctx.ResultShownEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.Settings.SHOW = 1;
    ctx.Settings.IDType = 3;  // the barcode
    main.Colors.BGNotExist = config::Rgb(91, 92, 93);
    handler = std::make_unique<verify::CScanNotifyHandler>(
        verify::CScanNotifyHandler::Deps{
            ctx, main, record, [this](const display::InfoUpdate& u) { info.Apply(u); }, tip, lookups, [] {}, beeper});
  }
  void TearDown() override {
    info.hide();
    tip.hide();
    fs::current_path(old_);
  }
  void CardS1001() {
    record.OutId = "S1001";
    record.CardNo = "2001";
    record.StatusText = "正常";
    record.Barcode = "L1001";
    record.OutputId = "L1001";
    ctx.OutputAllowed = 0;
  }

  TempDir dir_;
  fs::path old_;
  platform::RecordingBeeper beeper;
  scan::WorkerContext ctx;
  config::MainWindowSettings main;
  scan::CustomerRecord record;
  display::CInfoDlg info;
  display::CTipDlg tip;
  Library lib;
  Lookups lookups{lib, ctx.Settings, record, ctx.OutputAllowed};
  std::unique_ptr<verify::CScanNotifyHandler> handler;
};

TEST_F(WebDispatchTest, WithoutTheLibraryNothingIsTyped) {
  struct Case {
    int dbConfirm;
    int connects;
  } cases[] = {{1, 0}, {3, 1}};  // 3: the database is tried first, the library still decides
  lib.present = false;
  ctx.Settings.InputOnDBFail = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbConfirm);
    ctx.Settings.DBConfirm = c.dbConfirm;
    lookups.connects = 0;
    CardS1001();
    handler->OnScanNotify(scan::NotifyResult);
    EXPECT_EQ(ctx.OutputAllowed, 0);
    EXPECT_EQ(lookups.connects, c.connects);
    EXPECT_EQ(info.View().status, verify::kStatusWebServiceAbsent);
    EXPECT_EQ(info.View().backColor, config::Rgb(91, 92, 93));
  }
  EXPECT_EQ(lib.calls, 0);
  EXPECT_EQ(beeper.Beeps().size(), 2u);
}

TEST_F(WebDispatchTest, UnreachableServiceIsNotTypedAndItsBarcodeIsGone) {
  ctx.Settings.DBConfirm = 1;
  ctx.Settings.InputOnDBFail = 1;
  CardS1001();
  handler->OnScanNotify(scan::NotifyResult);
  EXPECT_EQ(ctx.OutputAllowed, 0);
  EXPECT_EQ(info.View().status, "卡状态不对");
  EXPECT_EQ(record.OutputId, "");  // IDType 3: the barcode call failed
  EXPECT_EQ(info.View().number, "");
}

// Through the reference service with IDType 3: the service's barcode is the
// identifier; a customer it does not know is shown with a blank number and
// department and is not typed.
TEST_F(WebDispatchTest, TheServicesBarcodeIsTypedAndAnUnknownCustomerIsBlank) {
  struct Case {
    std::string outId, cardNo;
    std::string status, number, dept;
    bool allowed;
  } cases[] = {
      {"S1001", "2001", "正常", "B1001", "计算机学院", true},
      {"S1005", "2005", "卡状态不对", "", "", false},
      {"S1002", "2002", "挂失卡", "B1002", "数学学院", false},
  };
  lookups.url = SharedService().Url();
  ctx.Settings.DBConfirm = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    CardS1001();
    record.OutId = c.outId;
    record.CardNo = c.cardNo;
    record.Department.clear();
    handler->OnScanNotify(scan::NotifyResult);
    EXPECT_EQ(ctx.OutputAllowed != 0, c.allowed);
    EXPECT_EQ(info.View().status, c.status);
    EXPECT_EQ(info.View().number, c.number);
    EXPECT_EQ(info.View().dept, c.dept);
  }
}

}  // namespace
}  // namespace varnok::test

#pragma once
// The main window's side of the seam with the scan worker: verifies the
// customer of a newly read card, derives its status, fills and shows the
// information window, and tells the worker whether it may type.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/beeper.h"
#include "scan/customer_record.h"
#include "scan/worker_context.h"

namespace varnok::display {
class CInfoDlg;
class CTipDlg;
}  // namespace varnok::display

namespace varnok::verify {

enum class CustomerStatus { Normal, Loss, CardLoss, DBLoss, NotExist };

// Exact, case-sensitive comparison of the whole status text.
CustomerStatus StatusFromText(const std::string& statusText);

// What the dispatcher needs of the lookups; the main window puts the identity
// database and the web-service library behind it.
class CustomerLookups {
 public:
  virtual ~CustomerLookups() = default;
  virtual bool ConnectIdentityDb() = 0;
  // The connection attempt a verification makes when the connection is not
  // open; it may decline (false) while attempts are made in the background.
  virtual bool ConnectBeforeLookup() { return ConnectIdentityDb(); }
  virtual bool LookupClassic() = 0;
  virtual bool LookupCurrent() = 0;
  virtual bool LookupByWebService() = 0;
  virtual bool DbConnected() const = 0;
  virtual bool DbConnecting() const = 0;
  virtual int& IdleCount() = 0;
};

class CScanNotifyHandler {
 public:
  struct Deps {
    scan::WorkerContext& ctx;
    const config::MainWindowSettings& main;
    scan::CustomerRecord& record;
    display::CInfoDlg& info;
    display::CTipDlg& tip;
    CustomerLookups& lookups;
    std::function<void()> restartTimer1;  // (re)starts the main window's 3500 ms timer 1
    platform::Beeper& beeper;  // sounds an abnormal status
  };

  explicit CScanNotifyHandler(Deps deps);

  // Handles one notification; always returns 0. `tipText` is the text a
  // NotifyTip carries.
  int OnScanNotify(int kind, const std::string& tipText = {});
  bool VerifyCustomer();

 private:
  void HandleResult();
  void HandleIdle();
  void CommonTail();

  Deps p_;
  // The worker's card count when a result last filled the information
  // window; none before the first.
  std::optional<uint32_t> shownCard_;
};

}  // namespace varnok::verify

#pragma once
// The main window's side of the seam with the scan worker: verifies the
// customer of a newly read card, derives its status, says what the
// information window is to show, and tells the worker whether it may type.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/beeper.h"
#include "display/customer_view.h"
#include "scan/customer_record.h"
#include "scan/worker_context.h"

namespace varnok::display {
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

// The outcome of verifying the customer of a newly read card.
struct CardVerdict {
  CustomerStatus status = CustomerStatus::NotExist;
  // What the information window shows for it: texts, colours, photo.
  display::CustomerView view;
  // The photo is not shown, and the window keeps the path it had.
  bool keepPhotoPath = false;
  // Whether the worker may type the identifier (OutputId).
  bool outputAllowed = false;
};

class CScanNotifyHandler {
 public:
  struct Deps {
    scan::WorkerContext& ctx;
    const config::MainWindowSettings& main;
    scan::CustomerRecord& record;
    // Shows the information window's part of each notification.
    std::function<void(const display::InfoUpdate&)> showInfo;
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
  // Verifies the customer of the card in the record and re-derives its
  // identifier (OutputId); the window and the worker's flag stay untouched.
  CardVerdict VerifyCard();

 private:
  void HandleResult(display::InfoUpdate& info);
  void HandleIdle();
  void CommonTail(display::InfoUpdate& info);

  Deps p_;
  // The worker's card count when a result last filled the information
  // window; none before the first.
  std::optional<uint32_t> shownCard_;
};

}  // namespace varnok::verify

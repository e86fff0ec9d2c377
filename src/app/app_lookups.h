#pragma once
// The dispatcher's lookups as the main window provides them: the identity
// database's connection and lookups, and the web-service lookup.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/libraries.h"
#include "verify/dispatcher.h"
#include "verify/identity_db.h"

namespace varnok::app {

class AppLookups : public verify::CustomerLookups {
 public:
  // The web-service lookup reads the scan settings, the service address
  // (WebServiceUrl) and the record of the card being handled.
  AppLookups(verify::CIdentityDb& db, CWebServiceLib& web, const config::ScanSettings& settings,
             const std::string& webServiceUrl, scan::CustomerRecord& record, std::atomic<int32_t>& outputAllowed)
      : db_(db),
        web_(web),
        settings_(settings),
        webServiceUrl_(webServiceUrl),
        record_(record),
        outputAllowed_(outputAllowed) {}

  bool ConnectIdentityDb() override {
    const bool ok = db_.ConnectIdentityDb();
    if (ok && onConnected) onConnected();
    return ok;
  }
  bool ConnectBeforeLookup() override {
    const bool ok = db_.ConnectBeforeLookup();
    if (ok && onConnected) onConnected();
    return ok;
  }
  bool LookupClassic() override { return db_.LookupClassic(); }
  bool LookupCurrent() override { return db_.LookupCurrent(); }
  // Through the web-service library; without the library the customer fails
  // closed: not typed, with a status text that says so. Always true.
  bool LookupByWebService() override;
  bool DbConnected() const override { return db_.DbConnected(); }
  bool DbConnecting() const override { return db_.DbConnecting(); }
  int& IdleCount() override { return db_.IdleCount(); }

  // Runs after each successful connection.
  std::function<void()> onConnected;

 private:
  verify::CIdentityDb& db_;
  CWebServiceLib& web_;
  const config::ScanSettings& settings_;
  const std::string& webServiceUrl_;
  scan::CustomerRecord& record_;
  std::atomic<int32_t>& outputAllowed_;
};

}  // namespace varnok::app

#pragma once
// The dispatcher's lookups as the main window provides them: the identity
// database's connection and lookups, and the web-service lookup.
#include <atomic>
#include <cstdint>

#include "app/libraries.h"
#include "verify/dispatcher.h"
#include "verify/identity_db.h"

namespace varnok::app {

class AppLookups : public verify::CustomerLookups {
 public:
  AppLookups(verify::CIdentityDb& db, CWebServiceLib& web, std::atomic<int32_t>& outputAllowed)
      : db_(db), web_(web), outputAllowed_(outputAllowed) {}

  bool ConnectIdentityDb() override { return db_.ConnectIdentityDb(); }
  bool ConnectBeforeLookup() override { return db_.ConnectBeforeLookup(); }
  bool LookupClassic() override { return db_.LookupClassic(); }
  bool LookupCurrent() override { return db_.LookupCurrent(); }
  // Without the web-service lookup the customer cannot be verified: output
  // stays forbidden.
  bool LookupByWebService() override;
  bool DbConnected() const override { return db_.DbConnected(); }
  bool DbConnecting() const override { return db_.DbConnecting(); }
  int& IdleCount() override { return db_.IdleCount(); }

 private:
  verify::CIdentityDb& db_;
  CWebServiceLib& web_;
  std::atomic<int32_t>& outputAllowed_;
};

}  // namespace varnok::app

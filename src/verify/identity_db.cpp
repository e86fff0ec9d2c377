#include "verify/identity_db.h"

namespace varnok::verify {

struct CIdentityDb::State {
  display::TipSink& tip;
  const config::ScanSettings& settings;
  scan::CustomerRecord& record;
  std::atomic<int32_t>& outputAllowed;
  bool connected = false;
  bool connecting = false;
  int idleCount = 0;
  int connectTimeout = 20;
};

CIdentityDb::CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
                         std::atomic<int32_t>& outputAllowed)
    : d_(new State{tip, settings, record, outputAllowed}) {}
CIdentityDb::~CIdentityDb() = default;

bool CIdentityDb::ConnectIdentityDb() { return false; }
bool CIdentityDb::LookupClassic() { return false; }
bool CIdentityDb::LookupCurrent() { return false; }
void CIdentityDb::CloseAll() { d_->connected = false; }
bool CIdentityDb::DbConnected() const { return d_->connected; }
bool CIdentityDb::DbConnecting() const { return d_->connecting; }
int& CIdentityDb::IdleCount() { return d_->idleCount; }
void CIdentityDb::SetConnectTimeoutSeconds(int seconds) { d_->connectTimeout = seconds; }

}  // namespace varnok::verify

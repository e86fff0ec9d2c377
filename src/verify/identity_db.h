#pragma once
// The card system's identity database: the connection made on the user-
// interface thread and the two customer lookups (classic and current schema)
// that fill the customer record from it.
//
// Besides DBServerName, Database, DBUSER and DBPWD of section AUTOINPUT, the
// connection reads these hand-set keys of section SysMode at every attempt:
//   DBProvider        the provider of the connection string (default
//                     "SQLOLEDB.1"; "SQLite" makes DBServerName the database
//                     file, "PostgreSQL" makes it "host:port"; see verify/ado.h)
//   DBConnectTimeout  seconds to log in (default 20)
//   DBQueryTimeout    seconds a statement may take (default 30)
#include <atomic>
#include <cstdint>
#include <memory>

#include "config/scan_settings.h"
#include "display/tip_sink.h"
#include "scan/customer_record.h"

namespace varnok::verify {

class AdoConnection;
class AdoRecordset;

class CIdentityDb {
 public:
  // tip: the tip window; settings: the worker's settings (DisplayPhoto,
  // IDType, ...); record: the process-wide customer record; outputAllowed:
  // the worker context's OutputAllowed flag.
  CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
              std::atomic<int32_t>& outputAllowed);
  ~CIdentityDb();
  CIdentityDb(const CIdentityDb&) = delete;
  CIdentityDb& operator=(const CIdentityDb&) = delete;

  // Opens the connection from the settings file; true when it is open.
  bool ConnectIdentityDb();
  // Look the card's customer up (classic / current schema) and refine the
  // record and OutputAllowed from the database. False when not connected,
  // when the card's numbers are not integers (or "0"), or after a data-access
  // error; the classic lookup also when there is no such customer.
  bool LookupClassic();
  bool LookupCurrent();
  // Closes the recordset if open, then the connection.
  void CloseAll();

  bool DbConnected() const;
  bool DbConnecting() const;
  // Idle notifications counted since the last reconnection attempt.
  int& IdleCount();

  // The connection time-out in seconds used by ConnectIdentityDb (20 unless
  // changed; the hand-set key DBConnectTimeout of section SysMode wins).
  void SetConnectTimeoutSeconds(int seconds);

  // The connection itself, for the other users of the identity database
  // (the deduction record): nullptr before the first attempt. Use it on the
  // user-interface thread only. When it closes itself after a lost
  // connection, DbConnected() turns false and the next user reconnects.
  AdoConnection* Connection();

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace varnok::verify

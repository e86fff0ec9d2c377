#pragma once
// The identity connection as its database thread holds it: the connection,
// the recordset the lookups reuse, and whether the connection is open as the
// last job left it. Only jobs on the database thread touch it, except the
// `open` flag, which the window thread reads.
#include <atomic>
#include <memory>

#include "verify/com_error.h"
#include "verify/ado.h"

namespace varnok::verify {

struct DbSide {
  std::unique_ptr<AdoConnection> connection;
  std::unique_ptr<AdoRecordset> recordset;
  std::atomic<bool> open{false};

  void Sync() { open = connection && recordset && connection->State() == adStateOpen; }
  void CloseRecordset() {
    try {
      if (recordset && recordset->State() == adStateOpen) recordset->Close();
    } catch (const ComError&) {
    }
  }
  void CloseConnection() {
    try {
      if (connection && connection->State() == adStateOpen) connection->Close();
    } catch (const ComError&) {
    }
  }
};

}  // namespace varnok::verify

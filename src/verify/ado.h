#pragma once
// The data-access layer: a connection and a recordset shaped after the
// operations the lookups, the login and the deduction record use, over Qt SQL.
//
// Every failing call raises ComError (verify/com_error.h) with an
// HRESULT-style code and the provider's description (never holding the
// password). The two codes callers act on are classified from the driver's
// own signals:
//   kHrQueryTimeout (0x80040E31)  the statement ran out of time;
//   kHrFail         (0x80004005)  the connection is lost or unusable -
//                                 the connection is closed then.
// A log-in the server refused (wrong user or password, an account locked or
// expired) raises kHrAuthFailed, told by the driver's error code (see
// verify/driver_text.h). Other failures carry kHrBadStatement and friends
// (verify/ado_value.h).
//
// Descriptions never quote what the driver was given: no bound value, no
// password, no statement run with its values (verify/driver_text.h); the
// driver's error code, where it has one, follows in brackets. A text value
// holding a NUL is refused (0x800A0BB9, invalid argument) before it reaches a
// driver.
//
// Connection strings are OLE DB style (verify/connection_string.h); their
// attribute Provider chooses the Qt SQL driver (verify/ado_provider.h).
//
// Time-outs are always in force: ConnectionTimeout bounds the log-in, and
// CommandTimeout each statement (PostgreSQL statement_timeout plus a client-
// side guard that gives up on a silent server, SQLite's busy time-out, ODBC's
// query and connection time-outs).
//
// A connection and its recordsets are used only in the thread that created
// the connection; a call from another thread raises kHrFail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "verify/ado_value.h"
#include "verify/com_error.h"

namespace varnok::verify {

inline constexpr long adStateClosed = 0;
inline constexpr long adStateOpen = 1;
inline constexpr int adOpenForwardOnly = 0;
inline constexpr int adOpenStatic = 3;
inline constexpr int adLockReadOnly = 1;
inline constexpr long adCmdText = 1;
inline constexpr long adOptionUnspecified = -1;

class AdoRecordset;

class AdoConnection {
 public:
  AdoConnection();
  ~AdoConnection();
  AdoConnection(const AdoConnection&) = delete;
  AdoConnection& operator=(const AdoConnection&) = delete;

  int ConnectionTimeout = 15;  // seconds; 0 or less means the default 15
  int CommandTimeout = 30;     // seconds; 0 or less means the default 30

  // Non-empty `user` / `password` replace the string's User ID / Password.
  void Open(const std::string& connectionString, const std::string& user, const std::string& password,
            long options = adOptionUnspecified);
  long State() const;
  void Close();

  // Runs a statement; outside text goes into `params`, bound to the '?'
  // placeholders in order. A statement that returns rows gives an open
  // recordset, any other a closed one. A statement with parameters is
  // prepared on its first run and kept, by its text, for the life of the
  // connection (at most 64 of them): later runs cost one round trip.
  std::unique_ptr<AdoRecordset> Execute(const std::string& commandText, const std::vector<AdoValue>& params = {},
                                        long* recordsAffected = nullptr, long options = adCmdText);
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // The Qt SQL driver in use ("" while closed).
  std::string DriverName() const;

 private:
  friend class AdoRecordset;
  void CheckThread() const;
  // Runs a statement and hands its rows to `rs`.
  void RunInto(AdoRecordset& rs, const std::string& commandText, const std::vector<AdoValue>& params,
               long* recordsAffected);
  struct Impl;
  std::unique_ptr<Impl> d_;
};

class AdoRecordset {
 public:
  AdoRecordset();
  ~AdoRecordset();
  AdoRecordset(const AdoRecordset&) = delete;
  AdoRecordset& operator=(const AdoRecordset&) = delete;

  // Runs `commandText` on the open `connection` and positions on the first
  // row. The rows are read at once (a static, read-only cursor).
  void Open(const std::string& commandText, AdoConnection& connection, int cursorType = adOpenStatic,
            int lockType = adLockReadOnly, long options = adCmdText, const std::vector<AdoValue>& params = {});
  long State() const;
  void Close();
  // Before the first row / after the last one (both when there is no row).
  // (Named so because EOF is a macro of the C library.)
  bool IsBOF() const;
  bool IsEOF() const;
  void MoveNext();
  long RecordCount() const;

  // The value of the named field (case-insensitive) of the current row.
  AdoValue Collect(const std::string& name) const;

  class Field {
   public:
    // Bytes of the value (0 for NULL).
    long ActualSize() const;
    // The next `size` bytes of a byte-array value; bytes stay bytes, other
    // values come back as they are.
    AdoValue GetChunk(long size);

   private:
    friend class AdoRecordset;
    explicit Field(AdoValue v) : value_(std::move(v)) {}
    AdoValue value_;
    size_t offset_ = 0;
  };
  Field Fields(const std::string& name) const;

 private:
  friend class AdoConnection;
  void Adopt(std::vector<std::string> names, std::vector<std::vector<AdoValue>> rows, bool open);
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace varnok::verify

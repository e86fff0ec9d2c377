#pragma once
// A throwaway PostgreSQL server for one test program: a fresh cluster in a
// temporary folder, listening on a free port of 127.0.0.1 with password
// log-in over TCP, stopped and removed with the object. Run as root, the
// server's programs run as the user postgres.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/guardian.h"

namespace varnok::test {

class TempDir;

class PgServer {
 public:
  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Creates the cluster on the first call, then starts the server and waits
  // until it accepts connections. False (with the reason in error()) when it
  // cannot.
  bool Start();
  // Fast shutdown; true when the server is down afterwards.
  bool Stop();
  bool Running() const { return running_; }

  // Creates a log-in role with a password and a database it owns.
  bool CreateUserAndDatabase(const std::string& user, const std::string& password, const std::string& database);
  // Runs SQL as the superuser through the server's socket folder; false on
  // any error. `out` receives psql's unaligned output.
  bool Psql(const std::string& sql, const std::string& database = "postgres", std::string* out = nullptr);

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostPort() const;
  const std::string& error() const { return error_; }
  // The server's main process while it runs (0 when unknown): stopped with
  // SIGSTOP it still lets the kernel accept connections but answers none.
  pid_t Pid() const;
  // The server's log file.
  std::string LogFile() const { return run_ + "/pg.log"; }

  // The folder of the highest installed PostgreSQL version's programs, or
  // empty when there is none.
  static std::string BinDir();

 private:
  int Run(const std::vector<std::string>& argv, bool asServerUser, std::string* out);
  // A process that stops the server and removes its folder should this
  // process end without doing so (killed by a time-out, say).
  void StartGuardian();

  std::unique_ptr<TempDir> dir_;
  std::string bin_;
  std::string data_;
  std::string run_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  bool initialised_ = false;
  bool running_ = false;
  std::string error_;
  Guardian guardian_;
};

// A port of 127.0.0.1 that was free a moment ago.
int FreeLocalPort();

}  // namespace varnok::test

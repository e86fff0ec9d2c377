#pragma once
// The reference web service: one endpoint per entry point of the client
// library, answered from the current-schema tables of an SQLite identity
// database, with fault modes for tests.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace varnok::websvc {

enum class Fault {
  None,
  Slow,    // every answer after the delay
  Wrong,   // malformed JSON, a photo that is no picture
  Silent,  // requests are read and never answered
  Error,   // HTTP 500
  Huge,    // a 16 MiB body
};

// "none", "slow", ... ; false for an unknown name.
bool ParseFault(const std::string& name, Fault& fault);

class Service {
 public:
  Service(std::string sqliteFile, Fault fault, int delayMs);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds `host`:`port` (0: any free port); the port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); blocks.
  void Run();
  // From any thread; wakes silent and slow handlers.
  void Stop();

 private:
  void Routes();
  // Waits `ms` or until stopped; false when stopped.
  bool Pause(int ms);

  std::string file_;
  Fault fault_;
  int delayMs_;
  std::unique_ptr<httplib::Server> server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace varnok::websvc

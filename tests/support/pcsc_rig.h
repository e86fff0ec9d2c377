#pragma once
// A private PC/SC stack for one test: its own pcscd with the virtual reader
// driver, and a virtual MIFARE Classic card (varnok-vcard) the test puts on
// and takes off the reader. Both run in namespaces of their own (mount, net,
// pid; user too when not root), so rigs never meet the system's pcscd or
// each other; a client reaches the rig's pcscd through
// PCSCLITE_CSOCK_NAME=SocketPath().
//
// The rig dies with its object, and with the test process however it ends
// (even kill -9): nothing of it stays behind.
//
// The client library reads PCSCLITE_CSOCK_NAME once per process, at its first
// use: through it a process talks to the rig it exported last (Export()).
// WaitForCard and Transmit run a small helper program with the rig's own
// socket, so they work for any number of rigs at once.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/guardian.h"

namespace varnok::test {

// One thread at a time may use a rig; other threads may meanwhile wait in
// the client library on its reader (a test takes the card off while its code
// waits for a reply, say).
class PcscRig {
 public:
  enum class Tear { Before, After };

  PcscRig() = default;
  ~PcscRig() { Stop(); }
  PcscRig(const PcscRig&) = delete;
  PcscRig& operator=(const PcscRig&) = delete;

  // Creates the rig's folder and starts pcscd and the card program; waits
  // until the reader is listed. No card is in hand yet. False (with the
  // reason in error()) when it cannot. Call it from the thread that keeps the
  // rig (the rig dies with the thread that started it).
  bool Start(int timeoutMs = 10000);
  // Kills the rig and waits until none of its processes is left; removes its
  // folder.
  void Stop();
  bool Running() const { return unshare_ > 0; }

  // pcscd's client socket, for PCSCLITE_CSOCK_NAME.
  const std::string& SocketPath() const { return socket_; }
  // "Varnok Virtual 00 00": the reader the card goes on.
  std::string ReaderName() const { return "Varnok Virtual 00 00"; }
  // The rig's private folder (short; for files of the test too).
  const std::string& Folder() const { return dir_; }
  // Points this process's client library at the rig: PCSCLITE_CSOCK_NAME
  // names a link of this process (ProcessSocketLink()) that leads to
  // SocketPath(). The library reads the variable once, at its first use; the
  // link lets the process's next rig take over after this one. False when
  // the link cannot be made.
  bool Export();
  // The link Export() makes, one per process.
  static std::string ProcessSocketLink();
  const std::string& error() const { return error_; }
  // What the rig's programs said (unshare, pcscd, the card program), for a
  // failing test's message. With VARNOK_PCSC_RIG_DEBUG=1 in the environment
  // pcscd logs every command and reply there too.
  std::string Logs() const { return RigLog(); }
  // pcscd logs every call of its clients (its debug log); set before Start.
  // For a test that must know what a program has asked of the reader while
  // no card answers it.
  void LogCalls() { logCalls_ = true; }
  // The connects pcscd refused for want of a card since Start, as it logged
  // them (LogCalls); -1 when it does not log its calls.
  int NoCardConnects() const;

  // The card. Each call is one command to the card program; false (with its
  // reason in error()) when it fails.
  bool NewCard(uint32_t uid, bool fourK = false);  // a fresh card in hand, not on the reader
  bool LoadImage(const std::string& path);        // a card from a memory image, in hand
  bool SaveImage(const std::string& path);        // written atomically
  bool Insert();
  bool Remove();
  bool Tear(Tear at);           // the next update binary drops the link unanswered
  bool Stall(int ms);           // the next command's reply comes `ms` later
  bool StallForever();          // ... not until Remove()
  std::optional<std::vector<uint8_t>> Image();
  std::optional<int> Beeps();
  // Commands the card has seen, and whether it is on the reader.
  std::optional<int> ApdusSeen();
  std::optional<bool> Inserted();
  // Any command line; the card program's reply line ("ok ..." or
  // "error ..."), or empty when the program cannot be reached.
  std::string Command(const std::string& line);

  // Waits until pcscd reports the card present (or gone) on the reader, on
  // its status-change events. True when it does within `timeoutMs` (true at
  // once when it already is so); false with the reason in error().
  bool WaitForCard(bool present, int timeoutMs = 5000);
  // Sends commands to the card through pcscd, from a process of its own;
  // the replies (hex, upper case) one each, or nothing with the reason in
  // error(). For tests that drive several rigs.
  std::optional<std::vector<std::string>> Transmit(const std::vector<std::string>& apdusHex, int timeoutMs = 5000);

  // The processes of the rig's namespaces, seen from outside (for tests).
  pid_t UnsharePid() const { return unshare_; }

 private:
  bool Fail(const std::string& why);
  std::string RigLog() const;
  bool WaitControl(int timeoutMs);
  int Probe(const std::vector<std::string>& args, int timeoutMs, std::string* out);
  bool Ok(const std::string& line);
  void StartGuardian();

  std::string dir_;
  std::string socket_;
  std::string control_;
  pid_t unshare_ = -1;
  pid_t init_ = -1;  // the namespace's first process, seen from outside
  int controlFd_ = -1;
  std::string pending_;  // control reply bytes after the line just read
  Guardian guardian_;
  std::string error_;
  bool exported_ = false;
  bool logCalls_ = false;
};

// The processes (outside pids) whose command line mentions `text`.
std::vector<pid_t> ProcessesMentioning(const std::string& text);

}  // namespace varnok::test

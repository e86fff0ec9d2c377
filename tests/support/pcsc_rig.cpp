#include "support/pcsc_rig.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/hex.h"
#include "support/poll_until.h"

namespace varnok::test {
namespace {

using Clock = std::chrono::steady_clock;

// The virtual reader driver's port; every rig has its own network, so all
// rigs use the same.
constexpr int kPort = 35963;
constexpr const char* kDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

long MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : left;
}

// A program by name, in PATH or the system folders a user's PATH may lack.
std::string FindProgram(const std::string& name) {
  std::string dirs = "/usr/sbin:/sbin:/usr/bin:/bin";
  if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
  std::stringstream ss(dirs);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool Debug() {
  const char* debug = std::getenv("VARNOK_PCSC_RIG_DEBUG");
  return debug && std::strcmp(debug, "1") == 0;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string ReadText(const std::string& path, std::size_t max = 4000) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() > max) s = "..." + s.substr(s.size() - max);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Runs a program with its output collected, killed at the deadline. Exit
// status, or -1 when it did not end by itself.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
          int timeoutMs, std::string& output) {
  // Everything the child needs is made before the fork: this process may
  // have threads.
  std::vector<std::string> owned = argv, environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // not left waiting when the test dies
    if (::getppid() != parent) _exit(1);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(MsLeft(deadline)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timedOut = true;
      break;
    }
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t FirstChild(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream in(path);
  long child = 0;
  return in >> child ? static_cast<pid_t>(child) : -1;
}

// Waits until process `pid` has ended (and with it, for a pid namespace's
// first process, every process of the namespace).
bool WaitGone(pid_t pid, int timeoutMs) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n > 0;
}

}  // namespace

bool PcscRig::Fail(const std::string& why) {
  error_ = why;
  return false;
}

std::string PcscRig::RigLog() const {
  std::string log;
  for (const char* name : {"rig.log", "pcscd.log", "vcard.log"}) {
    const std::string text = ReadText(dir_ + "/" + name, 1500);
    if (!text.empty()) log += std::string("\n[") + name + "] " + text;
  }
  return log;
}

int PcscRig::NoCardConnects() const {
  if (!(logCalls_ || Debug()) || dir_.empty()) return -1;
  std::ifstream in(dir_ + "/pcscd.log");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.find("CONNECT for client") != std::string::npos &&
         line.find("rv=SCARD_E_NO_SMARTCARD") != std::string::npos;
  return n;
}

bool PcscRig::Start(int timeoutMs) {
  Stop();
  error_.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string unshare = FindProgram("unshare"), pcscd = FindProgram("pcscd"), ip = FindProgram("ip");
  if (unshare.empty()) return Fail("unshare not found (package util-linux)");
  if (pcscd.empty()) return Fail("pcscd not found (package pcscd)");
  if (ip.empty()) return Fail("ip not found (package iproute2)");
  if (::access(kDriver, R_OK) != 0) return Fail(std::string(kDriver) + " not found (package vsmartcard-vpcd)");
  if (::access(VARNOK_VCARD_PROGRAM, X_OK) != 0) return Fail("varnok-vcard not built: " VARNOK_VCARD_PROGRAM);
  if (::access(VARNOK_PCSC_PROBE, X_OK) != 0) return Fail("varnok-pcsc-probe not built: " VARNOK_PCSC_PROBE);

  // A short folder: the sockets' paths must stay under 108 bytes.
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::strlen(tmp) < 48) base = tmp;
  std::string tmpl = base + "/vpcsc-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return Fail("cannot create a folder in " + base + ": " + std::strerror(errno));
  dir_ = tmpl;
  socket_ = dir_ + "/run/pcscd/pcscd.comm";
  control_ = dir_ + "/card.sock";
  std::error_code ec;
  std::filesystem::create_directories(dir_ + "/run", ec);
  std::filesystem::create_directories(dir_ + "/conf", ec);
  {
    std::ofstream conf(dir_ + "/conf/vpcd");
    conf << "FRIENDLYNAME \"Varnok Virtual\"\n"
         << "DEVICENAME /dev/null:" << kPort << "\n"
         << "LIBPATH " << kDriver << "\n"
         << "CHANNELID " << kPort << "\n";
    if (!conf) return Fail("cannot write the reader configuration in " + dir_);
  }
  StartGuardian();

  // pcscd is the namespace's first process: when it ends, the card program
  // ends with it, and when the unshare process ends, pcscd is killed.
  const std::string script = "mount --bind " + Quote(dir_ + "/run") + " /run || exit 90\n" + Quote(ip) +
                             " link set lo up || exit 91\n" + Quote(VARNOK_VCARD_PROGRAM) + " --control " +
                             Quote(control_) + " --port " + std::to_string(kPort) + " >>" +
                             Quote(dir_ + "/vcard.log") + " 2>&1 &\n" + "exec " + Quote(pcscd) + (Debug() ? " -d -a" : logCalls_ ? " -d" : "") + " -f -c " +
                             Quote(dir_ + "/conf") + " >>" + Quote(dir_ + "/pcscd.log") + " 2>&1\n";
  std::vector<std::string> argv = {unshare};
  if (::geteuid() != 0) argv.push_back("-r");
  for (const char* a : {"-m", "-n", "-p", "--fork", "--kill-child", "/bin/sh", "-c"}) argv.push_back(a);
  argv.push_back(script);
  const std::string log = dir_ + "/rig.log";

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Killed with the test, however it ends; unshare passes the kill on
    // to the namespace.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return Fail("fork failed");
  unshare_ = pid;

  // pcscd's socket appears once it serves clients; the rig may end first.
  int status = 0;
  bool ended = false;
  const bool serving = PollUntil(
      [&] {
        if (::waitpid(unshare_, &status, WNOHANG) == unshare_) return ended = true;
        struct stat st;
        return ::stat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
      },
      static_cast<int>(MsLeft(deadline)), 5);
  if (ended) {
    unshare_ = -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string log = RigLog();
    const std::string why =
        code == 90   ? "the private /run could not be mounted"
        : code == 91 ? "the private loopback could not be brought up"
        : log.find("unshare:") != std::string::npos
            ? "unshare refused (are user or pid namespaces forbidden here?)"
            : "the rig ended at once (status " + std::to_string(code) + ")";
    Stop();
    return Fail("PC/SC rig: " + why + log);
  }
  if (!serving) {
    const std::string log = RigLog();
    Stop();
    return Fail("PC/SC rig: pcscd did not start in time" + log);
  }
  init_ = FirstChild(unshare_);

  std::string out;
  const int rc = Probe({"wait-reader", ReaderName(), std::to_string(MsLeft(deadline))},
                       static_cast<int>(MsLeft(deadline)) + 2000, &out);
  if (rc != 0) {
    const std::string log = RigLog();
    Stop();
    return Fail("PC/SC rig: the virtual reader was not listed: " + out + log);
  }
  if (!WaitControl(static_cast<int>(MsLeft(deadline)))) {
    const std::string why = error_ + RigLog();
    Stop();
    return Fail("PC/SC rig: the card program does not answer: " + why);
  }
  return true;
}

void PcscRig::StartGuardian() {
  // Once this process has ended, removes the folder (the processes are gone
  // by then) and the process's link, while it still leads to this rig.
  const std::string link = ProcessSocketLink();
  guardian_.Start("[ \"$(readlink " + Quote(link) + ")\" = " + Quote(socket_) + " ] && rm -f " + Quote(link) +
                  "; rm -rf " + Quote(dir_) + "; exit 0");
}

void PcscRig::Stop() {
  if (controlFd_ >= 0) ::close(controlFd_);
  controlFd_ = -1;
  pending_.clear();
  if (unshare_ > 0) {
    ::kill(unshare_, SIGKILL);
    int status;
    while (::waitpid(unshare_, &status, 0) < 0 && errno == EINTR) {
    }
    unshare_ = -1;
  }
  if (init_ > 0 && !WaitGone(init_, 5000) && !dir_.empty()) {
    // No process descriptors here: look for what is left by name.
    PollUntil([&] { return ProcessesMentioning(dir_).empty(); }, 5000, 5);
  }
  init_ = -1;
  if (exported_) {
    const std::string link = ProcessSocketLink();
    char target[512];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == socket_) ::unlink(link.c_str());
    exported_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
  socket_.clear();
  control_.clear();
  guardian_.Finish();
}

std::string PcscRig::ProcessSocketLink() {
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::strlen(tmp) < 48) base = tmp;
  return base + "/vpcsc-" + std::to_string(::getpid()) + ".comm";
}

bool PcscRig::Export() {
  if (socket_.empty()) return Fail("the rig does not run");
  const std::string link = ProcessSocketLink(), tmp = link + ".new";
  ::unlink(tmp.c_str());
  if (::symlink(socket_.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return Fail("cannot make " + link + ": " + std::strerror(errno));
  }
  ::setenv("PCSCLITE_CSOCK_NAME", link.c_str(), 1);
  exported_ = true;
  return true;
}

bool PcscRig::WaitControl(int timeoutMs) {
  std::string reply;
  if (PollUntil(
          [&] {
            reply = Command("status");
            return reply.rfind("ok ", 0) == 0;
          },
          timeoutMs, 5))
    return true;
  return Fail(reply.empty() ? error_ : reply);
}

std::string PcscRig::Command(const std::string& line) {
  if (line.find('\n') != std::string::npos) {
    error_ = "a command is one line";
    return {};
  }
  if (controlFd_ < 0) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (control_.size() >= sizeof addr.sun_path) {
      error_ = "control socket path too long";
      return {};
    }
    std::memcpy(addr.sun_path, control_.c_str(), control_.size() + 1);
    controlFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (controlFd_ < 0 || ::connect(controlFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error_ = "cannot reach the card program at " + control_ + ": " + std::strerror(errno);
      if (controlFd_ >= 0) ::close(controlFd_);
      controlFd_ = -1;
      return {};
    }
  }
  const std::string out = line + "\n";
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(controlFd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("the card program went away: ") + std::strerror(errno);
      ::close(controlFd_);
      controlFd_ = -1;
      return {};
    }
    sent += static_cast<std::size_t>(n);
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
  std::size_t nl;
  char buf[16384];
  while ((nl = pending_.find('\n')) == std::string::npos) {
    pollfd p{controlFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(MsLeft(deadline)));
    if (n < 0 && errno == EINTR) continue;
    ssize_t got = n > 0 ? ::read(controlFd_, buf, sizeof buf) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = n == 0 ? "the card program did not answer \"" + line + "\"" : "the card program went away";
      ::close(controlFd_);
      controlFd_ = -1;
      pending_.clear();
      return {};
    }
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  std::string reply = pending_.substr(0, nl);
  pending_.erase(0, nl + 1);
  return reply;
}

bool PcscRig::Ok(const std::string& line) {
  const std::string reply = Command(line);
  if (reply.rfind("ok", 0) == 0) return true;
  if (!reply.empty()) error_ = line + ": " + reply;
  return false;
}

bool PcscRig::NewCard(uint32_t uid, bool fourK) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", uid);
  return Ok(std::string("new ") + hex + (fourK ? " 4k" : " 1k"));
}
bool PcscRig::LoadImage(const std::string& path) { return Ok("load " + path); }
bool PcscRig::SaveImage(const std::string& path) { return Ok("save " + path); }
bool PcscRig::Insert() { return Ok("insert"); }
bool PcscRig::Remove() { return Ok("remove"); }
bool PcscRig::Tear(enum Tear at) { return Ok(at == Tear::Before ? "tear before" : "tear after"); }
bool PcscRig::Stall(int ms) { return Ok("stall " + std::to_string(ms < 0 ? 0 : ms)); }
bool PcscRig::StallForever() { return Ok("stall forever"); }

std::optional<std::vector<uint8_t>> PcscRig::Image() {
  const std::string reply = Command("image");
  if (reply.rfind("ok ", 0) != 0) {
    if (!reply.empty()) error_ = "image: " + reply;
    return std::nullopt;
  }
  auto bytes = ParseHex(reply.substr(3));
  if (!bytes) error_ = "image: not hex";
  return bytes;
}

std::optional<int> PcscRig::Beeps() {
  const std::string reply = Command("beeps");
  if (reply.rfind("ok ", 0) != 0) {
    if (!reply.empty()) error_ = "beeps: " + reply;
    return std::nullopt;
  }
  return std::atoi(reply.c_str() + 3);
}

std::optional<int> PcscRig::ApdusSeen() {
  const std::string reply = Command("status");
  const std::size_t at = reply.find(" apdus ");
  if (reply.rfind("ok ", 0) != 0 || at == std::string::npos) return std::nullopt;
  return std::atoi(reply.c_str() + at + 7);
}

std::optional<bool> PcscRig::Inserted() {
  const std::string reply = Command("status");
  if (reply.rfind("ok ", 0) != 0) return std::nullopt;
  return reply.rfind("ok inserted", 0) == 0;
}

int PcscRig::Probe(const std::vector<std::string>& args, int timeoutMs, std::string* out) {
  std::vector<std::string> argv = {VARNOK_PCSC_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  const int rc = Spawn(argv, {{"PCSCLITE_CSOCK_NAME", socket_}}, timeoutMs, output);
  if (out) *out = output;
  return rc;
}

bool PcscRig::WaitForCard(bool present, int timeoutMs) {
  if (unshare_ <= 0) return Fail("the rig does not run");
  std::string out;
  const int rc = Probe({"wait-card", ReaderName(), present ? "present" : "absent", std::to_string(timeoutMs)},
                       timeoutMs + 5000, &out);
  if (rc == 0) return true;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return Fail(rc == 1 ? out : "waiting for the card failed: " + out);
}

std::optional<std::vector<std::string>> PcscRig::Transmit(const std::vector<std::string>& apdusHex, int timeoutMs) {
  if (unshare_ <= 0) {
    Fail("the rig does not run");
    return std::nullopt;
  }
  std::vector<std::string> args = {"transmit", ReaderName()};
  args.insert(args.end(), apdusHex.begin(), apdusHex.end());
  std::string out;
  const int rc = Probe(args, timeoutMs, &out);
  if (rc != 0) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    Fail(rc < 0 ? "transmit timed out" : "transmit: " + out);
    return std::nullopt;
  }
  std::vector<std::string> replies;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line))
    if (!line.empty()) replies.push_back(line);
  return replies;
}

std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string cmdline = ReadText("/proc/" + std::string(e->d_name) + "/cmdline", 1 << 20);
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

}  // namespace varnok::test

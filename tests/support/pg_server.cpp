#include "support/pg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace varnok::test {
namespace fs = std::filesystem;

int FreeLocalPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

std::string PgServer::BinDir() {
  const fs::path root = "/usr/lib/postgresql";
  std::error_code ec;
  int best = -1;
  std::string dir;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    const int v = std::atoi(name.c_str());
    if (v > best && fs::exists(e.path() / "bin" / "pg_ctl", ec)) {
      best = v;
      dir = (e.path() / "bin").string();
    }
  }
  return dir;
}

PgServer::PgServer() = default;

PgServer::~PgServer() {
  if (running_) Stop();
  dir_.reset();
  guardian_.Finish();
}

void PgServer::StartGuardian() {
  std::string stop = "'" + bin_ + "/pg_ctl' -D '" + data_ + "' -m immediate -w stop";
  if (::geteuid() == 0) stop = "/usr/sbin/runuser -u postgres -- " + stop;
  // Once this process has ended, cleans up whatever is left.
  guardian_.Start("[ -d '" + data_ + "' ] && " + stop + " >/dev/null 2>&1; rm -rf '" + dir_->str() + "'; exit 0");
}

std::string PgServer::HostPort() const { return host_ + ":" + std::to_string(port_); }

pid_t PgServer::Pid() const {
  if (!running_) return 0;
  std::ifstream in(data_ + "/postmaster.pid");
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

int PgServer::Run(const std::vector<std::string>& argv, bool asServerUser, std::string* out) {
  std::vector<std::string> full;
  if (asServerUser && ::geteuid() == 0) full = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // Away from the caller's folder, which the server's user may not enter.
    if (::chdir("/") != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out) *out = text;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) error_ = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PgServer::Start() {
  if (running_) return true;
  if (!initialised_) {
    bin_ = BinDir();
    if (bin_.empty()) {
      error_ = "no PostgreSQL server programs under /usr/lib/postgresql";
      return false;
    }
    dir_ = std::make_unique<TempDir>();
    ::chmod(dir_->str().c_str(), 0755);
    data_ = (dir_->path() / "data").string();
    run_ = (dir_->path() / "run").string();
    for (const auto& d : {data_, run_}) {
      ::mkdir(d.c_str(), 0700);
      if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
          error_ = "no user postgres to run the server as";
          return false;
        }
        if (::chown(d.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
          error_ = "cannot hand " + d + " to postgres";
          return false;
        }
      }
    }
    if (Run({bin_ + "/initdb", "-D", data_, "-U", "postgres", "--auth-local=trust", "--auth-host=scram-sha-256",
             "-E", "UTF8", "--locale=C.UTF-8", "-N"},
            true, nullptr) != 0) {
      error_ = "initdb failed: " + error_;
      return false;
    }
    initialised_ = true;
    StartGuardian();
  }
  // The port may be taken between choosing and binding it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (port_ == 0 || attempt > 0) port_ = FreeLocalPort();
    const std::string opts = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + run_ +
                             " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                             " -c shared_buffers=16MB -c max_connections=30";
    if (Run({bin_ + "/pg_ctl", "-D", data_, "-l", run_ + "/pg.log", "-w", "-t", "30", "-o", opts, "start"}, true,
            nullptr) == 0) {
      running_ = true;
      return true;
    }
  }
  error_ = "pg_ctl start failed: " + error_;
  return false;
}

bool PgServer::Stop() {
  if (!running_) return true;
  if (Run({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "-t", "30", "stop"}, true, nullptr) == 0) {
    running_ = false;
    return true;
  }
  return false;
}

bool PgServer::Psql(const std::string& sql, const std::string& database, std::string* out) {
  return Run({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", run_, "-p",
              std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
             false, out) == 0;
}

bool PgServer::CreateUserAndDatabase(const std::string& user, const std::string& password,
                                     const std::string& database) {
  auto literal = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      q += c;
      if (c == '\'') q += '\'';
    }
    return q + "'";
  };
  auto ident = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      q += c;
      if (c == '"') q += '"';
    }
    return q + "\"";
  };
  return Psql("create user " + ident(user) + " password " + literal(password)) &&
         Psql("create database " + ident(database) + " owner " + ident(user));
}

}  // namespace varnok::test

// docs/admin-guide.md followed as an administrator follows it: every shell
// block, in the order of the page, in one shell, against the installed
// program (the tree `cmake --install` made), in a fresh home folder, with a
// private X server and a real PostgreSQL server holding the card system's
// tables. Paths of the installed files (/usr/share/..., /usr/lib/...) are
// read under the temporary root; the PostgreSQL example's port is the test
// server's; `sudo apt ...` only simulates.
//
// Where a person would look, or where the counter's history would have left
// something, the test adds a line of its own to the script (a probe): the
// information window on the screen after the first card, the settings
// file's mode and the autostart entry before the counter is taken out of
// service, an unconfirmed entry in the journal before it is settled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>

#include "seed.h"
#include "support/pg_server.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

// The fenced blocks marked sh.
std::vector<std::string> ShellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A line the test adds to the script just before or after the first line
// of the guide's blocks that begins with `trigger`.
struct Probe {
  std::string trigger;
  bool after;
  std::string line;
  bool used = false;
};

// Waits (20 s at most) for a visible window of the process $1 whose
// bottom-right corner is the screen's, showing the guide's green (the
// Background of its colour set) near its top-left corner.
constexpr const char* kInfoWindowProbe = R"sh(guide_probe_info_window() {
  local deadline=$((SECONDS + 20)) SW SH w X Y WIDTH HEIGHT WINDOW SCREEN
  read -r SW SH < <(xdotool getdisplaygeometry)
  while [ "$SECONDS" -lt "$deadline" ]; do
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ $((X + WIDTH)) -eq "$SW" ] && [ $((Y + HEIGHT)) -eq "$SH" ] &&
         import -window root -crop "1x1+$((X + 5))+$((Y + 5))" -depth 8 txt:- 2>/dev/null | grep -qi '#008000'; then
        echo "probe: information window shown"
        return 0
      fi
    done
    sleep 0.2
  done
  echo "probe: no information window in the guide's green" >&2
  return 1
}
)sh";

// The journal entry a debit leaves when the card went away during its
// purse write: unconfirmed, number 1.
constexpr const char* kUnconfirmedEntry =
    "sqlite3 \"$(dirname \"$(varnok-config path)\")/DeductJournal.db\" \"INSERT INTO entry (id, state, created, "
    "changed, card_serial, TermID, SamCardNo, IsCpuCard, CustomerId, CardNo, CardSn, SumFare, MngFare, OddFare, "
    "OpFare, OpCount, Opdt, WalletType, SamTradeNo, Tac, CardASN, AccCode) VALUES (1, 4, '2026-12-26 09:30:00', "
    "'2026-12-26 09:30:01', 4097, 1, 0, 0, 1001, 2001, 1, 1000, 0, 500, 500, 3, '2026-12-26 09:30:00', 0, 12, 0, "
    "0, 217)\"";

struct ScriptRun {
  int exit = -1;
  std::string out, err;
};

// Runs the script in a process group of its own, which goes when it is done
// (so does a program the guide starts in the background).
ScriptRun RunScript(const std::string& script, const std::vector<std::string>& env, const std::string& cwd,
              const fs::path& scratch, int timeoutMs) {
  WriteFile(scratch / "guide.sh", script);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "r", stdin) || !freopen((scratch / "out").c_str(), "w", stdout) ||
        !freopen((scratch / "err").c_str(), "w", stderr))
      _exit(126);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string path = (scratch / "guide.sh").string();
    char* argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>(path.c_str()), nullptr};
    execve("/bin/bash", argv, envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  ScriptRun r;
  int status = 0;
  const bool ended = test::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 20);
  // What the script left running gets a grace period, then SIGKILL.
  kill(-pid, SIGTERM);
  test::PollUntil([&] { return kill(-pid, 0) != 0; }, 300, 10);
  kill(-pid, SIGKILL);
  if (!ended) waitpid(pid, &status, 0);
  r.exit = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(scratch / "out");
  r.err = ReadFile(scratch / "err");
  return r;
}

TEST(AdminGuide, EveryCommandRunsAsWritten) {
  const std::string guide = ReadFile(GUIDE_FILE);
  const std::vector<std::string> blocks = ShellBlocks(guide);
  ASSERT_GE(blocks.size(), 10u) << "the guide's shell blocks are fenced with ```sh";

  PgServer pg;
  ASSERT_TRUE(pg.Start()) << pg.error();
  ASSERT_TRUE(pg.CreateUserAndDatabase("varnok", "counter-pw", "identity")) << pg.error();
  {
    // The card system's tables, as a site's identity database has them.
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "guide-seed");
    db.setHostName("127.0.0.1");
    db.setPort(pg.port());
    db.setDatabaseName("identity");
    db.setUserName("varnok");
    db.setPassword("counter-pw");
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QString error;
    ASSERT_TRUE(seed::CreateSchema(db, &error)) << error.toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase("guide-seed");
  Xvfb x;
  ASSERT_TRUE(x.Start()) << x.error();

  TempDir root;
  const fs::path home = root / "home", shims = root / "shims", runtime = root / "runtime";
  for (const auto& d : {home, shims, runtime}) fs::create_directories(d);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::copy_file(PACKAGE_FILE, home / fs::path(PACKAGE_FILE).filename());
  WriteFile(shims / "sudo",
            "#!/bin/sh\n# In a test, apt only simulates (the package it removes was never installed).\n"
            "case \"$1\" in apt|apt-get) shift\n"
            "  case \"$1\" in purge|remove) shift; exec dpkg --dry-run --purge \"$@\" ;; esac\n"
            "  exec apt-get -s -q \"$@\" ;;\nesac\nexec \"$@\"\n");
  fs::permissions(shims / "sudo", fs::perms::owner_all);

  std::vector<Probe> probes = {
      {"varnok-card put --reader 0", true, "guide_probe_info_window \"$varnok_pid\""},
      {"varnok-journal settle 1", false, kUnconfirmedEntry},
      {"rm -f ~/.config/autostart/varnok.desktop", false,
       "echo \"probe: settings mode $(stat -c %a ~/.config/varnok/ZaviVU.Ini)\"; "
       "test -e ~/.config/autostart/varnok.desktop && echo 'probe: autostart entry'"},
  };
  const std::string stage = STAGE_ROOT;
  std::string script = "set -euo pipefail\n";
  script += kInfoWindowProbe;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::string b;
    std::istringstream lines(blocks[i]);
    for (std::string line; std::getline(lines, line);) {
      Probe* probe = nullptr;
      for (Probe& p : probes)
        if (!p.used && line.rfind(p.trigger, 0) == 0) probe = &p;
      if (probe && !probe->after) b += probe->line + "\n";
      b += line + "\n";
      if (probe && probe->after) b += probe->line + "\n";
      if (probe) probe->used = true;
    }
    b = ReplaceAll(b, "/usr/share/", stage + "/usr/share/");
    b = ReplaceAll(b, "/usr/lib/", stage + "/usr/lib/");
    b = ReplaceAll(b, "5432", std::to_string(pg.port()));
    script += "echo '### block " + std::to_string(i + 1) + "' >&2\ncd ~\n" + b;
  }
  script += "echo '### done' >&2\n";
  for (const Probe& p : probes) ASSERT_TRUE(p.used) << "the guide has no line beginning " << p.trigger;

  const std::vector<std::string> env = {
      "HOME=" + home.string(),
      "PATH=" + stage + "/usr/bin:" + shims.string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
      "DISPLAY=" + x.display(),
      "XDG_RUNTIME_DIR=" + runtime.string(),
      "LANG=C.UTF-8",
      "EDITOR=true",
      "MANPATH=" + stage + "/usr/share/man",
  };
  const ScriptRun r = RunScript(script, env, home.string(), root.path(), 180000);
  ASSERT_EQ(r.exit, 0) << "the last block started is where it stopped:\n" << r.err << "\n" << r.out;
  EXPECT_NE(r.err.find("### done"), std::string::npos);

  // What the guide says the commands show.
  for (const char* shown : {"varnok 1.0.0\n",                        // the installed version
                            "Inst varnok",                            // apt would install the package
                            "/.config/varnok/ZaviVU.Ini\n",           // where the settings are
                            "S3cret-pw\n",                            // a password read back unscrambled
                            "refused, exit status 2\n",               // a misspelt key
                            "\n1\n",                                  // psql reached the database
                            "'identity': reached (QPSQL)",            // and so did the connection test
                            "kept, exit status 1\n",                  // the PostgreSQL settings were not lost
                            "replaced DBServerName (was '127.0.0.1:", // but replaced on purpose
                            "张三\n",                                 // the demo database
                            "database 'demo': reached (QSQLITE)",     // its connection test
                            "not reached, exit status 1\n",           // no web service at that address
                            "probe: information window shown\n",      // the first start
                            "正在连接数据库服务器",                   // the run log, read through iconv
                            "BASE_EMP answers, 3 rows",               // the demo staff table
                            "#1 settled ",                            // the journal's settle command
                            "0 pending, 0 unconfirmed, 1 settled\n",  // nothing left before decommissioning
                            "probe: settings mode 600\n",             // owner-only settings
                            "probe: autostart entry\n",               // the session start was set up
                            "varnok-config - read and write"})        // the manual page
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in:\n" << r.out;
  EXPECT_EQ(r.out.find("counter-pw"), std::string::npos) << "no connection test shows a password";
  // Taken out of service: nothing of the counter's is left in the home folder
  // but the copy of the journal.
  for (const char* gone : {".config/varnok", ".config/autostart/varnok.desktop", "counter/Log", "counter/Photos"})
    EXPECT_FALSE(fs::exists(home / gone)) << gone;
  int copies = 0;
  for (const auto& e : fs::directory_iterator(home))
    copies += e.path().filename().string().rfind("DeductJournal-", 0) == 0;
  EXPECT_EQ(copies, 1) << "the journal was kept with the site's records";
  // Nothing reached the network but loopback: the SQL Server example was never contacted.
}

}  // namespace
}  // namespace varnok::test

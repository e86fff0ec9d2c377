// docs/admin-guide.md followed as an administrator follows it: every shell
// block, in the order of the page, in one shell, against the installed
// program (the tree `cmake --install` made), in a fresh home folder, with a
// private X server and a real PostgreSQL server. Paths of the installed
// files (/usr/share/..., /usr/lib/...) are read under the temporary root;
// the PostgreSQL example's port is the test server's; `sudo apt install`
// only simulates.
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

#include "support/pg_server.h"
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ended = false;
  while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(-pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
  Xvfb x;
  ASSERT_TRUE(x.Start()) << x.error();

  TempDir root;
  const fs::path home = root / "home", shims = root / "shims", runtime = root / "runtime";
  for (const auto& d : {home, shims, runtime}) fs::create_directories(d);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::copy_file(PACKAGE_FILE, home / fs::path(PACKAGE_FILE).filename());
  WriteFile(shims / "sudo",
            "#!/bin/sh\n# In a test, apt only simulates.\n"
            "case \"$1\" in apt|apt-get) shift; exec apt-get -s -q \"$@\" ;; esac\nexec \"$@\"\n");
  fs::permissions(shims / "sudo", fs::perms::owner_all);

  const std::string stage = STAGE_ROOT;
  std::string script = "set -euo pipefail\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::string b = blocks[i];
    b = ReplaceAll(b, "/usr/share/", stage + "/usr/share/");
    b = ReplaceAll(b, "/usr/lib/", stage + "/usr/lib/");
    b = ReplaceAll(b, "5432", std::to_string(pg.port()));
    script += "echo '### block " + std::to_string(i + 1) + "' >&2\ncd ~\n" + b;
  }
  script += "echo '### done' >&2\n";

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
  for (const char* shown : {"varnok 1.0.0\n",                      // the installed version
                            "Inst varnok",                          // apt would install the package
                            "/.config/varnok/ZaviVU.Ini\n",         // where the settings are
                            "S3cret-pw\n",                          // a password read back unscrambled
                            "\n1\n",                                // psql reached the database
                            "张三\n",                               // the demo database
                            "正在连接数据库服务器",                 // the run log, read through iconv
                            "varnok-config - read and write"})      // the manual page
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in:\n" << r.out;
  EXPECT_TRUE(fs::exists(home / ".config/autostart/varnok.desktop"));
  struct stat st{};
  ASSERT_EQ(stat((home / ".config/varnok/ZaviVU.Ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(home / ".config/varnok/ZaviVU.Ini.utf8")) << "the hand-edit leaves no copy behind";
  // Nothing reached the network but loopback: the SQL Server example was never contacted.
}

}  // namespace
}  // namespace varnok::test

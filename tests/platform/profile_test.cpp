#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "support/gbk.h"
#include "support/env_guard.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

using namespace varnok::platform;
using varnok::test::EnvGuard;
using varnok::test::Gbk;
using varnok::test::InChild;
using varnok::test::InChildrenTogether;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::WriteFile;
namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = (dir / "test.ini").string();

  std::string Read(std::string_view section, std::string_view key) { return GetProfileString(path, section, key); }
  std::string Bytes() { return ReadFile(path); }
  // What is in the folder besides the writers' lock file, which stays.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      if (name != ".test.ini.lock") names.push_back(name);
    }
    return names;
  }
};

}  // namespace

TEST_F(ProfileTest, ReadRules) {
  WriteFile(path,
            "orphan=before any section\n"
            "[Alpha]\n"
            "  Key1 =   spaced value  \t\n"
            "key2=\n"
            ";Key3=commented out\n"
            "no equals sign here\n"
            "Dup=first\n"
            "Dup=second\n"
            "inner=a=b\n"
            "[ Beta ]\n"
            "Key1=beta\n"
            "[Gamma\n"
            "Key1=after a header without its bracket\n"
            "[alpha]\n"
            "Late=second alpha section\n");
  struct Case { const char* section; const char* key; const char* want; } cases[] = {
      {"Alpha", "Key1", "spaced value"},
      {"ALPHA", "KEY1", "spaced value"},  // names compare case-insensitively
      {"alpha", "key2", ""},
      {"Alpha", "Key3", ""},  // a comment is no key
      {"Alpha", "missing", ""},
      {"Missing", "Key1", ""},
      {"Alpha", "orphan", ""},
      {"Alpha", "Dup", "first"},
      {"Alpha", "inner", "a=b"},
      {"Beta", "Key1", "beta"},  // blanks around a section name do not count
      {"Gamma", "Key1", ""},     // "[Gamma" is no header: the key stays in Beta
      {"Beta", "key1", "beta"},
      {"Alpha", "Late", "second alpha section"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.section, c.key), c.want) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, AbsentFileReadsEmpty) { EXPECT_EQ(Read("A", "B"), ""); }

TEST_F(ProfileTest, ReadIsCappedAtWholeCharacters) {
  const std::string han = "正";  // two bytes in the code page
  std::string many;
  for (int i = 0; i < 130; ++i) many += han;
  struct Case { std::string stored; std::string want; } cases[] = {
      {std::string(300, 'x'), std::string(259, 'x')},
      {std::string(259, 'y'), std::string(259, 'y')},
      {"a" + many, "a" + many.substr(0, 129 * han.size())},  // 1 + 258 bytes
      {many, many.substr(0, 129 * han.size())},              // 258: the 130th would split
  };
  for (const auto& c : cases) {
    WriteFile(path, "[S]\nK=" + Gbk(c.stored) + "\n");
    EXPECT_EQ(Read("S", "K"), c.want) << c.stored.size();
  }
}

TEST_F(ProfileTest, GbkFileWithChineseKeepsEverythingOnWrite) {
  const std::string original = Gbk(
      "; 设置文件 — 请勿随意修改\r\n"
      "[AUTOINPUT]\r\n"
      "PreSign=卡号：\r\n"
      "; 轮询间隔\r\n"
      "TimeSpan = 800\r\n"
      "未知键=保留\r\n"
      "\r\n"
      "[COLOR]\r\n"
      "Normal=13171450\r\n");
  WriteFile(path, original);
  EXPECT_EQ(Read("AUTOINPUT", "PreSign"), "卡号：");
  EXPECT_EQ(Read("AUTOINPUT", "未知键"), "保留");

  ASSERT_TRUE(WriteProfileString(path, "autoinput", "timespan", "1000"));
  ASSERT_TRUE(WriteProfileString(path, "AUTOINPUT", "DeputyExtend", "副卡"));
  ASSERT_TRUE(WriteProfileString(path, "HOOK", "Button0", "收费"));
  EXPECT_EQ(Bytes(), Gbk("; 设置文件 — 请勿随意修改\r\n"
                         "[AUTOINPUT]\r\n"
                         "PreSign=卡号：\r\n"
                         "; 轮询间隔\r\n"
                         "TimeSpan=1000\r\n"
                         "未知键=保留\r\n"
                         "DeputyExtend=副卡\r\n"
                         "\r\n"
                         "[COLOR]\r\n"
                         "Normal=13171450\r\n"
                         "[HOOK]\r\n"
                         "Button0=收费\r\n"));
  EXPECT_EQ(Read("AUTOINPUT", "DeputyExtend"), "副卡");
  EXPECT_EQ(Read("hook", "button0"), "收费");
}

TEST_F(ProfileTest, WriteFollowsTheFilesLineEnds) {
  struct Case { std::string before, section, key, value, after; } cases[] = {
      {"", "S", "K", "v", "[S]\nK=v\n"},  // a new file
      {"[S]\nA=1\n", "S", "B", "2", "[S]\nA=1\nB=2\n"},
      {"[S]\r\nA=1\r\n", "T", "B", "2", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
      {"[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2"},  // no line end at the end stays so
      {"[S]\nA=1", "T", "B", "2", "[S]\nA=1\n[T]\nB=2\n"},
      {"[S]\nA=1", "S", "A", "9", "[S]\nA=9"},
      {"[S]\n", "S", "A", "", "[S]\nA=\n"},
      {"[S]\n; about T\n[T]\nX=1\n", "S", "K", "v", "[S]\nK=v\n; about T\n[T]\nX=1\n"},
      {"[S]\nA=1\n\n; about T\n[T]\n", "S", "K", "v", "[S]\nA=1\nK=v\n\n; about T\n[T]\n"},
      // A final CR is the last line's end: it stays the file's end, and a
      // line put after it gets a whole CR LF.
      {"[S]\r\nA=1\r", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r"},
      {"[S]\r\nA=1\r", "T", "B", "2", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
      {"[S]\r\nA=1\r", "S", "A", "9", "[S]\r\nA=9\r"},
      {"[S]\nA=1\r", "T", "B", "2", "[S]\nA=1\r\n[T]\nB=2\n"},
      {"[S]\r", "S", "A", "1", "[S]\r\nA=1\r"},
      {"A=1\r", "T", "B", "2", "A=1\r\n[T]\r\nB=2\r\n"},
      {"[S]\r\r\nA=1\r\r\n", "S", "B", "2", "[S]\r\r\nA=1\r\r\nB=2\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove(path);
    if (!c.before.empty()) WriteFile(path, c.before);
    ASSERT_TRUE(WriteProfileString(path, c.section, c.key, c.value)) << c.before;
    EXPECT_EQ(Bytes(), c.after) << c.before;
  }
}

TEST_F(ProfileTest, LineEndsReadAlike) {
  struct Case { const char* what; std::string bytes; std::string want; } cases[] = {
      {"CR LF", "[S]\r\nK=v\r\n", "v"},
      {"LF", "[S]\nK=v\n", "v"},
      {"final CR", "[S]\r\nK=v\r", "v"},
      {"final CR after LF lines", "[S]\nK=v\r", "v"},
      {"no line end", "[S]\r\nK=v", "v"},
      {"CRs before the LF", "[S]\r\nK=v\r\r\n", "v"},
      {"blanks before the final CR", "[S]\r\nK=v \t\r", "v"},
      {"CR inside the value", "[S]\nK=a\rb\n", "a\rb"},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    EXPECT_EQ(Read("S", "K"), c.want) << c.what;
    // A write of another section leaves the value as it read.
    ASSERT_TRUE(WriteProfileString(path, "Other", "X", "1")) << c.what;
    EXPECT_EQ(Read("S", "K"), c.want) << c.what << ", after a write";
    EXPECT_EQ(Read("Other", "X"), "1") << c.what;
  }
}

TEST_F(ProfileTest, MalformedFileNeverLosesLines) {
  std::string junk = "\x01\x02garbage\xff\xfe\x80\n";
  junk += std::string("nul\0inside=x\n", 13);
  junk += "[Broken\nplain line\n[S]\nK=old\n";
  junk += std::string("Z=a\0b\n", 6);
  junk += "\xC7\n[\n]\n==\n";
  WriteFile(path, junk);
  EXPECT_EQ(Read("S", "K"), "old");
  EXPECT_EQ(Read("S", "Z"), "a");  // the text ends at a zero byte
  EXPECT_EQ(Read("Broken", "plain line"), "");
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "new"));
  ASSERT_TRUE(WriteProfileString(path, "S", "Added", "1"));
  std::string want = junk;
  want.replace(want.find("K=old"), 5, "K=new");
  want.insert(want.find("\xC7\n"), "Added=1\n");
  EXPECT_EQ(Bytes(), want);
}

TEST_F(ProfileTest, DoubleByteCharactersAreNotSplitByNamesRules) {
  // 乚 ends in the byte of ']'; 丄 and 乤 differ only in a trail byte that is
  // 'A' in one and 'a' in the other.
  ASSERT_TRUE(WriteProfileString(path, "乚段", "丄", "one"));
  ASSERT_TRUE(WriteProfileString(path, "乚段", "乤", "two"));
  EXPECT_EQ(Read("乚段", "丄"), "one");
  EXPECT_EQ(Read("乚段", "乤"), "two");
  EXPECT_EQ(Bytes(), Gbk("[乚段]\n丄=one\n乤=two\n"));
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileUntouched) {
  const std::string original = "[S]\nK=old\n";
  struct Case { const char* what; std::string section, key, value; } cases[] = {
      {"emoji the code page cannot hold", "S", "K", "smile \xF0\x9F\x98\x80"},
      {"line break in a value", "S", "K", "x\n[Other]\nInjected=1"},
      {"carriage return in a value", "S", "K", "x\ry"},
      {"zero byte in a value", "S", "K", std::string("a\0b", 3)},
      {"'=' in a key", "S", "A=B", "v"},
      {"']' in a section", "S]x", "K", "v"},
      {"empty key", "S", "", "v"},
      {"empty section", "", "K", "v"},
      {"key that reads as a header", "S", "[T]", "v"},
      {"key that reads as a comment", "S", ";K", "v"},
  };
  for (const auto& c : cases) {
    WriteFile(path, original);
    EXPECT_FALSE(WriteProfileString(path, c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(Bytes(), original) << c.what;
    EXPECT_EQ(Entries().size(), 1u) << c.what << ": a temporary file was left";
  }
}

TEST_F(ProfileTest, FileModes) {
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "v"));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new file is its owner's only";

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "w"));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its mode";
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(ProfileTest, WritesThroughALinkToItsFile) {
  const std::string real = (dir / "real.ini").string();
  WriteFile(real, "[S]\nK=old\n");
  fs::create_symlink(real, path);
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "new"));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(real), "[S]\nK=new\n");
}

TEST_F(ProfileTest, UnwritableTargetsFail) {
  fs::create_directory(dir / "adir");
  EXPECT_FALSE(WriteProfileString((dir / "adir").string(), "S", "K", "v"));  // a folder, not a file
  EXPECT_FALSE(WriteProfileString((dir / "missing" / "x.ini").string(), "S", "K", "v"));
}

namespace {

void DieBeforeRename(const std::string&) { _exit(42); }
void KillBeforeRename(const std::string&) { raise(SIGKILL); }

}  // namespace

TEST_F(ProfileTest, WriteInterruptedBeforeItsRenameLeavesTheOldFileWhole) {
  const std::string original = Gbk("; 注释\n[S]\nK=old\nOther=保留\n");
  for (void (*hook)(const std::string&) : {&DieBeforeRename, &KillBeforeRename}) {
    WriteFile(path, original);
    int status = InChild([&] {
      WriteProfileString(path, "S", "K", std::string(5000, 'n'), hook);
    });
    ASSERT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 42 : WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Bytes(), original);
    EXPECT_EQ(Read("S", "K"), "old");
    // What the crash left is a hidden temporary file, never the settings file.
    for (const auto& name : Entries()) {
      if (name == "test.ini") continue;
      EXPECT_EQ(name.rfind(".test.ini.", 0), 0u) << name;
    }
  }
  // The next write goes through normally.
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "new"));
  EXPECT_EQ(Read("S", "K"), "new");
  EXPECT_EQ(Read("S", "Other"), "保留");
}

namespace {

// A writer that stops with its temporary file complete and the lock held,
// until it is killed: it says so on this pipe.
int g_stoppedPipe = -1;
void StopBeforeRename(const std::string&) {
  (void)!write(g_stoppedPipe, "s", 1);
  for (;;) pause();
}

// Starts a writer of S/Child that stops before its rename; returns its pid.
pid_t StartStoppedWriter(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_stoppedPipe = fds[1];
    WriteProfileString(path, "S", "Child", "1", &StopBeforeRename);
    _exit(0);
  }
  close(fds[1]);
  char c = 0;
  bool stopped = read(fds[0], &c, 1) == 1;
  close(fds[0]);
  if (!stopped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace

TEST_F(ProfileTest, ConcurrentWritersOfDifferentKeysKeepEveryKey) {
  WriteFile(path, "[S]\nOld=kept\n");
  constexpr int kWriters = 5, kKeys = 20;
  const std::vector<int> statuses = InChildrenTogether(kWriters, [&](int w) {
    // A write that found the lock held for its whole wait (a writer
    // descheduled on a busy machine) says so, and is tried again, as a
    // caller would; what counts is that no write that succeeded is lost.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int failed = 0;
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
      bool written = false;
      while (!written && std::chrono::steady_clock::now() < giveUp)
        written = WriteProfileString(path, w % 2 ? "S" : "T", key, std::to_string(w * 100 + k));
      if (!written) ++failed;
    }
    return failed;
  });
  for (int status : statuses) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed";
  }
  int lost = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
      if (Read(w % 2 ? "S" : "T", key) != std::to_string(w * 100 + k)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "updates lost to another writer";
  EXPECT_EQ(Read("S", "Old"), "kept");
  EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(ProfileTest, ALockHolderIsWaitedOnBrieflyAndReleasesWhenKilled) {
  const std::string original = "[S]\nK=old\n";
  WriteFile(path, original);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  pid_t writer = StartStoppedWriter(path);
  ASSERT_GT(writer, 0);
  std::vector<std::string> live = Entries();
  ASSERT_EQ(live.size(), 2u);
  const std::string temp = (dir / (live[0] == "test.ini" ? live[1] : live[0])).string();
  struct stat st{};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a temporary file is its owner's only while it fills";

  // Another writer waits about a second, then gives up: nothing is changed,
  // and the live writer's temporary file is not taken from it.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(WriteProfileString(path, "S", "Parent", "1"));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(Bytes(), original);
  EXPECT_TRUE(fs::exists(temp));

  kill(writer, SIGKILL);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteProfileString(path, "S", "Parent", "1"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "the lock went with its holder";
  EXPECT_EQ(Bytes(), "[S]\nK=old\nParent=1\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"}) << "the killed writer's temporary file stayed";
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ProfileTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
  WriteFile(path, "[S]\nK=old\n");
  // Each writer clears what the one killed before it left: kills never pile up.
  for (int i = 0; i < 5; ++i) {
    pid_t writer = StartStoppedWriter(path);
    ASSERT_GT(writer, 0);
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    ASSERT_EQ(Entries().size(), 2u) << "after kill " << i;
  }
  // Older ones, as a writer without the lock left them.
  WriteFile(dir / ".test.ini.Zz9Yy8", "[S]\nK=stale\n");
  WriteFile(dir / ".test.ini.000000", "");
  // Names that only look like ours, and a folder, are somebody else's.
  const std::vector<std::string> others = {".test.ini.bak", ".other.ini.Ab12Cd", "test.ini.Ab12Cd",
                                           ".test.ini.Ab12C", ".test.ini.Ab12Cde", ".test.ini.Ab-2Cd"};
  for (const auto& name : others) WriteFile(dir / name, "x");
  fs::create_directory(dir / ".test.ini.Dir123");
  ASSERT_EQ(Entries().size(), 1 + 3 + others.size() + 1);

  ASSERT_TRUE(WriteProfileString(path, "S", "K", "new"));
  std::vector<std::string> want = others;
  want.push_back(".test.ini.Dir123");
  want.push_back("test.ini");
  std::vector<std::string> got = Entries();
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(Read("S", "K"), "new");
  EXPECT_EQ(Read("S", "Child"), "");
}

TEST_F(ProfileTest, FullDiskFailsTheWriteAndKeepsTheOldFile) {
  const std::string original = "[S]\nK=old\n";
  WriteFile(path, original);
  // A file-size limit makes the write of the temporary file fail as a full disk would.
  int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(WriteProfileString(path, "S", "K", std::string(4000, 'n')) ? 1 : 7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the write must report its failure";
  EXPECT_EQ(Bytes(), original);
  EXPECT_EQ(Entries().size(), 1u) << "the temporary file is cleaned up";
}

TEST_F(ProfileTest, ASpecialFileInThePlaceOfTheSettingsIsNeverWaitedOn) {
  // A named pipe would block an ordinary open until someone writes to it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int status = InChild([&] {
    alarm(10);  // a hang shows as SIGALRM
    bool sane = GetProfileString(path, "S", "K").empty() && !WriteProfileString(path, "S", "K", "v");
    _exit(sane ? 0 : 3);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st{};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
}

TEST_F(ProfileTest, AFileItsOwnerMadeReadOnlyIsNotRewritten) {
  const std::string original = "[S]\nK=old\n";
  WriteFile(path, original);
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  // The folder stays writable: only the file's own permission says no. Root
  // may write any file, so the write is tried as an ordinary user.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  int status = InChild([&] {
    if (geteuid() == 0) {
      if (chown(path.c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    }
    _exit(WriteProfileString(path, "S", "K", "new") ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 9) << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must fail";
  EXPECT_EQ(Bytes(), original);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST(SystemDirectory, Sources) {
  EnvGuard own("VARNOK_SYSTEM_DIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
  struct Case { const char *own, *xdg, *home, *want; } cases[] = {
      {"/opt/varnok/etc", "/x", "/home/u", "/opt/varnok/etc"},
      {"", "/x/cfg", "/home/u", "/x/cfg/varnok"},
      {nullptr, "/x/cfg", "/home/u", "/x/cfg/varnok"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/varnok"},
      {nullptr, "", "/home/u", "/home/u/.config/varnok"},
      {nullptr, "relative/cfg", "/home/u", "/home/u/.config/varnok"},
  };
  for (const auto& c : cases) {
    own.Set(c.own);
    xdg.Set(c.xdg);
    home.Set(c.home);
    EXPECT_EQ(SystemDirectory(), c.want);
  }
}

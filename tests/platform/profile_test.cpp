#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/codepage.h"
#include "platform/profile_testing.h"
#include "support/temp_dir.h"

using namespace varnok::platform;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(ToCodePage(utf8, out)) << utf8;
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = (dir / "test.ini").string();

  std::string Read(std::string_view section, std::string_view key) { return GetProfileString(path, section, key); }
  std::string Bytes() { return ReadFile(path); }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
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
  };
  for (const auto& c : cases) {
    fs::remove(path);
    if (!c.before.empty()) WriteFile(path, c.before);
    ASSERT_TRUE(WriteProfileString(path, c.section, c.key, c.value)) << c.before;
    EXPECT_EQ(Bytes(), c.after) << c.before;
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

// Runs `body` in a child process and gives its wait status.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST_F(ProfileTest, WriteInterruptedBeforeItsRenameLeavesTheOldFileWhole) {
  const std::string original = Gbk("; 注释\n[S]\nK=old\nOther=保留\n");
  for (ProfileReplaceHook hook : {&DieBeforeRename, &KillBeforeRename}) {
    WriteFile(path, original);
    int status = InChild([&] {
      SetProfileReplaceHookForTesting(hook);
      WriteProfileString(path, "S", "K", std::string(5000, 'n'));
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

namespace {

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  void Set(const char* v) {
    if (v) setenv(name_, v, 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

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

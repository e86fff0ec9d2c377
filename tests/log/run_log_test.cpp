#include "log/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log_folder.h"
#include "platform/log_folder_testing.h"
#include "support/temp_dir.h"

using namespace varnok::log;
using namespace std::chrono_literals;
using varnok::platform::FromLocalTime;
using varnok::platform::ManualClock;
using varnok::platform::TimePoint;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(varnok::platform::ToCodePage(utf8, out)) << utf8;
  return out;
}

// Creation times the tests hand out, by path as the log folder names it.
std::map<std::string, TimePoint>& CreatedAt() {
  static std::map<std::string, TimePoint> m;
  return m;
}
std::optional<TimePoint> OverrideCreation(const std::string& path) {
  auto it = CreatedAt().find(path);
  if (it == CreatedAt().end()) return std::nullopt;
  return it->second;
}

bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// Every test runs inside a temporary folder of its own with a Log folder in it.
class RunLogTest : public ::testing::Test {
 protected:
  TempDir dir;
  // 4 March 2026, 05:06:07 local time.
  const TimePoint start = FromLocalTime(2026, 3, 4, 5, 6, 7);
  ManualClock clock{start};
  std::vector<std::string> immutable_;

  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("Log");
    varnok::platform::SetClock(&clock);
    CreatedAt().clear();
  }
  void TearDown() override {
    for (const auto& p : immutable_) SetImmutable(p, false);
    varnok::platform::SetCreationTimeOverrideForTesting(nullptr);
    varnok::platform::SetClock(nullptr);
    fs::current_path(old_);
  }

  static std::string Active() { return ReadFile(kActiveLog); }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("Log")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // An active log of exactly `size` bytes.
  static std::string FillActive(std::size_t size, char c = 'o') {
    std::string content(size, c);
    WriteFile(kActiveLog, content);
    return content;
  }
  // Files made `age` before the clock's current time.
  void MakeAged(const std::string& path, std::chrono::seconds age) {
    WriteFile(path, "x");
    CreatedAt()[path] = clock.Now() - age;
    varnok::platform::SetCreationTimeOverrideForTesting(&OverrideCreation);
  }

 private:
  fs::path old_;
};

}  // namespace

TEST_F(RunLogTest, FirstWriteCreatesTheFileWithOneLine) {
  EXPECT_EQ(WriteLog("正在连接数据库服务器 『srv01』...", kLevelConnect), 1);
  EXPECT_EQ(Active(), "2026-03-04 05:06:07|10|" + Gbk("正在连接数据库服务器 『srv01』...") + "\r\n");
}

TEST_F(RunLogTest, LineFormat) {
  struct Case { std::string text; int32_t level; std::string line; } cases[] = {
      {"渲染图像失败！", kLevelPhoto, "|9|" + Gbk("渲染图像失败！")},
      {"two\nlines", -3, "|-3|two\nlines"},  // the text is written as it is
      {"", 0, "|0|"},
      {"bad \xF0\x9F\x98\x80 char", kLevelComError, "|100|bad ? char"},  // the code page cannot hold it
      {"broken \xC3 utf-8", 1, "|1|broken ? utf-8"},
  };
  std::string want;
  for (const auto& c : cases) {
    clock.Advance(1s);
    WriteLog(c.text, c.level);
    char stamp[32];
    std::tm tm = varnok::platform::LocalTime(clock.Now());
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    want += stamp + c.line + "\r\n";
  }
  EXPECT_EQ(Active(), want);
}

TEST_F(RunLogTest, RotationThreshold) {
  const std::string line = "2026-03-04 05:06:07|1|new\r\n";
  // Exactly 800000 bytes is appended to.
  std::string old = FillActive(800000);
  WriteLog("new", 1);
  EXPECT_EQ(Active(), old + line);
  EXPECT_EQ(Names(), std::vector<std::string>{"RidoZERA.log"});

  // 800001 bytes: the next line goes to a fresh file, the old content to the dated copy.
  old = FillActive(800001);
  WriteLog("new", 1);
  EXPECT_EQ(Active(), line);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607.log"}));
}

TEST_F(RunLogTest, TwoRotationsInOneSecondShareTheName) {
  FillActive(800001, 'a');
  WriteLog("first", 1);
  std::string second = FillActive(900000, 'b');
  clock.Advance(999ms);  // still the same second
  WriteLog("second", 1);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), second);
  EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|second\r\n");
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(RunLogTest, CleanupAgeRule) {
  struct Case { const char* name; std::chrono::seconds age; bool kept; } cases[] = {
      {"RidoZERA20260226050607.log", 5 * 24h + 23h, true},
      {"RidoZERA20260225050607.log", 6 * 24h, false},
      {"just-short.log", 6 * 24h - 1s, true},  // 5.99998 days truncates to 5
      {"notes.txt", 30 * 24h, false},          // any file counts, whatever its name
      {"from-the-future.log", -10 * 24h, true},
      {"fresh.log", 0s, true},
  };
  for (const auto& c : cases) MakeAged(std::string("Log/") + c.name, c.age);
  fs::create_directory("Log/old-folder");
  CreatedAt()["Log/old-folder"] = start - 100 * 24h;
  WriteFile("outside.txt", "not the log's");
  fs::create_symlink("../outside.txt", "Log/link.log");
  CreatedAt()["Log/link.log"] = start - 100 * 24h;
  CleanLogFolder("Log/", kLogAgeDays);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(std::string("Log/") + c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory("Log/old-folder")) << "directories are never deleted";
  EXPECT_TRUE(fs::is_symlink("Log/link.log")) << "only regular files count";
  EXPECT_TRUE(fs::exists("outside.txt"));
}

TEST_F(RunLogTest, CleanupTakesAFolderWithoutItsSlash) {
  MakeAged("Log/old.log", 7 * 24h);
  CleanLogFolder("Log", kLogAgeDays);
  EXPECT_FALSE(fs::exists("Log/old.log"));
}

TEST_F(RunLogTest, OldActiveLogIsRotatedNotDeleted) {
  std::string old = FillActive(800001);
  CreatedAt()[kActiveLog] = start - 9 * 24h;
  MakeAged("Log/RidoZERA20260101000000.log", 60 * 24h);
  WriteLog("after", 1);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old);
  EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|after\r\n");
  EXPECT_FALSE(fs::exists("Log/RidoZERA20260101000000.log"));
}

namespace {

// Creation times by file (device and inode) rather than by name: they follow a
// file through a rename, as a real birth time does.
std::map<std::pair<dev_t, ino_t>, TimePoint>& CreatedByFile() {
  static std::map<std::pair<dev_t, ino_t>, TimePoint> m;
  return m;
}
std::optional<TimePoint> OverrideCreationByFile(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  auto it = CreatedByFile().find({st.st_dev, st.st_ino});
  if (it == CreatedByFile().end()) return std::nullopt;
  return it->second;
}

std::string Stamp(TimePoint t, const char* format) {
  char buf[32];
  std::tm tm = varnok::platform::LocalTime(t);
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

// A dated copy is born at its rotation, whenever the active file itself was
// begun: a copy made an hour ago survives the next rotation's clean-up.
TEST_F(RunLogTest, ADatedCopyIsAsOldAsItsRotation) {
  const TimePoint realNow = std::chrono::system_clock::now();
  clock.Set(realNow);
  CreatedByFile().clear();
  const std::string first = FillActive(800001, 'a');
  struct stat st{};
  ASSERT_EQ(stat(kActiveLog, &st), 0);
  CreatedByFile()[{st.st_dev, st.st_ino}] = realNow - 9 * 24h;  // begun nine days ago
  varnok::platform::SetCreationTimeOverrideForTesting(&OverrideCreationByFile);

  WriteLog("first", 1);
  const std::string firstCopy = "Log/RidoZERA" + Stamp(realNow, "%Y%m%d%H%M%S") + ".log";
  ASSERT_TRUE(ReadFile(firstCopy) == first);
  auto created = varnok::platform::FileCreationTime(firstCopy);
  ASSERT_TRUE(created.has_value());
  EXPECT_LT(std::chrono::abs(*created - realNow), 1h) << "the copy carries the active file's creation time";

  // An hour later the new active file is full as well.
  const std::string second = FillActive(800001, 'b');
  clock.Set(realNow + 1h);
  WriteLog("second", 1);
  EXPECT_TRUE(ReadFile(firstCopy) == first) << "an hour-old copy was cleaned up";
  EXPECT_TRUE(ReadFile("Log/RidoZERA" + Stamp(realNow + 1h, "%Y%m%d%H%M%S") + ".log") == second);
  EXPECT_EQ(Active(), Stamp(realNow + 1h, "%Y-%m-%d %H:%M:%S") + "|1|second\r\n");
}

// The real creation time: on a file system that keeps birth times, the file's
// modification time must not count.
TEST_F(RunLogTest, AgeComesFromTheRealBirthTime) {
  WriteFile("Log/real.log", "x");
  const TimePoint realNow = std::chrono::system_clock::now();
  timespec times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(realNow - 30 * 24h), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "Log/real.log", times, 0), 0);
  auto files = varnok::platform::ListRegularFiles("Log/");
  ASSERT_EQ(files.size(), 1u);
  if (!files[0].hasBirthTime) GTEST_SKIP() << "this file system keeps no birth time";
  EXPECT_LT(std::chrono::abs(files[0].created - realNow), 1h);

  clock.Set(realNow + 1 * 24h);
  CleanLogFolder("Log/", kLogAgeDays);
  EXPECT_TRUE(fs::exists("Log/real.log")) << "a day old by birth, though modified a month ago";
  clock.Set(realNow + 5 * 24h + 23h);
  CleanLogFolder("Log/", kLogAgeDays);
  EXPECT_TRUE(fs::exists("Log/real.log"));
  clock.Set(realNow + 6 * 24h + 1min);
  CleanLogFolder("Log/", kLogAgeDays);
  EXPECT_FALSE(fs::exists("Log/real.log"));
}

TEST_F(RunLogTest, AFailedCopyLosesNothing) {
  // A folder in the way of the dated name makes the rename fail.
  std::string old = FillActive(800001);
  fs::create_directories("Log/RidoZERA20260304050607.log/inside");
  WriteLog("kept", 1);
  EXPECT_EQ(Active(), old + "2026-03-04 05:06:07|1|kept\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607.log"}))
      << "the failed copy left something behind";
  // Once the way is free the next line rotates.
  fs::remove_all("Log/RidoZERA20260304050607.log");
  clock.Advance(1s);
  WriteLog("then", 1);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050608.log"), old + "2026-03-04 05:06:07|1|kept\r\n");
  EXPECT_EQ(Active(), "2026-03-04 05:06:08|1|then\r\n");
}

TEST_F(RunLogTest, AFileThatCannotBeDeletedCostsNoLine) {
  std::string old = FillActive(800001);
  MakeAged("Log/stuck.log", 10 * 24h);
  MakeAged("Log/old.log", 10 * 24h);
  if (geteuid() == 0) {
    // Root may delete anything in a folder it cannot write; an immutable file it may not.
    if (!SetImmutable("Log/stuck.log", true)) GTEST_SKIP() << "cannot make a file immutable here";
    immutable_.push_back("Log/stuck.log");
    WriteLog("line", 1);
    EXPECT_TRUE(fs::exists("Log/stuck.log"));
    EXPECT_FALSE(fs::exists("Log/old.log")) << "the clean-up goes on past the stuck file";
    EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old);
    EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|line\r\n");
  } else {
    // A folder we may not write: nothing can be deleted or renamed in it,
    // yet the line still reaches the active file and nothing is lost.
    ASSERT_EQ(chmod("Log", 0555), 0);
    WriteLog("line", 1);
    chmod("Log", 0755);
    EXPECT_TRUE(fs::exists("Log/stuck.log"));
    EXPECT_EQ(Active(), old + "2026-03-04 05:06:07|1|line\r\n");
  }
}

TEST_F(RunLogTest, LinesThatCannotBeWrittenAreDropped) {
  // No Log folder: the line is dropped, the call still succeeds.
  fs::remove_all("Log");
  EXPECT_EQ(WriteLog("lost", 1), 1);
  EXPECT_FALSE(fs::exists("Log"));

  // Another writer holds the file.
  fs::create_directory("Log");
  WriteLog("one", 1);
  const std::string before = Active();
  int fd = open(kActiveLog, O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(WriteLog("two", 1), 1);
  close(fd);
  EXPECT_EQ(Active(), before);
  WriteLog("three", 1);
  EXPECT_EQ(Active(), before + "2026-03-04 05:06:07|1|three\r\n");
}

TEST_F(RunLogTest, APipeInThePlaceOfTheLogIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo(kActiveLog, 0600), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a hang shows as SIGALRM
    _exit(WriteLog("line", 1) == 1 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_fifo(kActiveLog));
}

TEST_F(RunLogTest, ComErrors) {
  struct Case { const char* label; ComError error; std::string text; } cases[] = {
      {"与身份库进行连接 ...", ComError(kHrFail, "[DBNETLIB]连接失败"), "与身份库进行连接 ... [DBNETLIB]连接失败"},
      {"ValidCustomerInfo", ComError(kHrQueryTimeout, "Query timeout expired"), "ValidCustomerInfo Query timeout expired"},
      {"登录失败...", ComError(), "登录失败..."},  // no description
      {"", ComError(1, "only the description"), "only the description"},
  };
  std::string want;
  for (const auto& c : cases) {
    LogComError(c.label, c.error);
    want += "2026-03-04 05:06:07|100|" + Gbk(c.text) + "\r\n";
  }
  EXPECT_EQ(Active(), want);
}

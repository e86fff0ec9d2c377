#include "log/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/log_folder.h"
#include "support/gbk.h"
#include "support/in_child.h"
#include "support/manual_clock.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

using namespace varnok::log;
using namespace std::chrono_literals;
using varnok::platform::FromLocalTime;
using varnok::platform::ManualClock;
using varnok::platform::TimePoint;
using varnok::test::Gbk;
using varnok::test::InChild;
using varnok::test::InChildrenTogether;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::WriteFile;
namespace fs = std::filesystem;

namespace {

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
  // What the log is given: the test's clock, and what a test adds.
  RunLogOptions options{clock};
  std::vector<std::string> immutable_;

  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("Log");
    CreatedAt().clear();
  }
  void TearDown() override {
    for (const auto& p : immutable_) SetImmutable(p, false);
    fs::current_path(old_);
  }

  static std::string Active() { return ReadFile(kActiveLog); }
  // What is in the folder besides the writers' lock file, which stays.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("Log")) {
      if (e.path() == fs::path(kLogLock)) continue;
      names.push_back(e.path().filename().string());
    }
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
    options.creationTime = &OverrideCreation;
  }

 private:
  fs::path old_;
};

}  // namespace

TEST_F(RunLogTest, FirstWriteCreatesTheFileWithOneLine) {
  EXPECT_EQ(WriteLog("正在连接数据库服务器 『srv01』...", kLevelConnect, options), 1);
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
    WriteLog(c.text, c.level, options);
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
  WriteLog("new", 1, options);
  EXPECT_EQ(Active(), old + line);
  EXPECT_EQ(Names(), std::vector<std::string>{"RidoZERA.log"});

  // 800001 bytes: the next line goes to a fresh file, the old content to the dated copy.
  old = FillActive(800001);
  WriteLog("new", 1, options);
  EXPECT_EQ(Active(), line);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607.log"}));
}

TEST_F(RunLogTest, RotationsInOneSecondKeepEveryCopy) {
  const std::string a = FillActive(800001, 'a');
  WriteLog("first", 1, options);
  const std::string b = FillActive(900000, 'b');
  clock.Advance(999ms);  // still the same second
  WriteLog("second", 1, options);
  const std::string c = FillActive(800001, 'c');
  WriteLog("third", 1, options);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), a);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607-1.log"), b);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607-2.log"), c);
  EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|third\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607-1.log",
                                               "RidoZERA20260304050607-2.log", "RidoZERA20260304050607.log"}));

  // A name taken by something else is passed over too.
  clock.Advance(1s);
  fs::create_directories("Log/RidoZERA20260304050608.log/inside");
  const std::string d = FillActive(800001, 'd');
  WriteLog("fourth", 1, options);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050608-1.log"), d);

  // The copies with a suffix age out like any other file.
  CreatedAt()["Log/RidoZERA20260304050607-1.log"] = start - 6 * 24h;
  CreatedAt()["Log/RidoZERA20260304050607-2.log"] = start - 5 * 24h;
  options.creationTime = &OverrideCreation;
  FillActive(800001, 'e');
  WriteLog("fifth", 1, options);
  EXPECT_FALSE(fs::exists("Log/RidoZERA20260304050607-1.log"));
  EXPECT_TRUE(fs::exists("Log/RidoZERA20260304050607-2.log"));
  EXPECT_TRUE(fs::exists("Log/RidoZERA20260304050608-2.log"));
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
  CleanLogFolder("Log/", kLogAgeDays, options);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(std::string("Log/") + c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory("Log/old-folder")) << "directories are never deleted";
  EXPECT_TRUE(fs::is_symlink("Log/link.log")) << "only regular files count";
  EXPECT_TRUE(fs::exists("outside.txt"));
}

TEST_F(RunLogTest, CleanupTakesAFolderWithoutItsSlash) {
  MakeAged("Log/old.log", 7 * 24h);
  CleanLogFolder("Log", kLogAgeDays, options);
  EXPECT_FALSE(fs::exists("Log/old.log"));
}

TEST_F(RunLogTest, OldActiveLogIsRotatedNotDeleted) {
  std::string old = FillActive(800001);
  CreatedAt()[kActiveLog] = start - 9 * 24h;
  MakeAged("Log/RidoZERA20260101000000.log", 60 * 24h);
  WriteLog("after", 1, options);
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
  options.creationTime = &OverrideCreationByFile;

  WriteLog("first", 1, options);
  const std::string firstCopy = "Log/RidoZERA" + Stamp(realNow, "%Y%m%d%H%M%S") + ".log";
  ASSERT_TRUE(ReadFile(firstCopy) == first);
  auto created = varnok::platform::FileCreationTime(firstCopy);
  ASSERT_TRUE(created.has_value());
  EXPECT_LT(std::chrono::abs(*created - realNow), 1h) << "the copy carries the active file's creation time";

  // An hour later the new active file is full as well.
  const std::string second = FillActive(800001, 'b');
  clock.Set(realNow + 1h);
  WriteLog("second", 1, options);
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
  CleanLogFolder("Log/", kLogAgeDays, options);
  EXPECT_TRUE(fs::exists("Log/real.log")) << "a day old by birth, though modified a month ago";
  clock.Set(realNow + 5 * 24h + 23h);
  CleanLogFolder("Log/", kLogAgeDays, options);
  EXPECT_TRUE(fs::exists("Log/real.log"));
  clock.Set(realNow + 6 * 24h + 1min);
  CleanLogFolder("Log/", kLogAgeDays, options);
  EXPECT_FALSE(fs::exists("Log/real.log"));
}

namespace {

// Takes the dated name away between the set-aside and the copy, as another
// program might: the copy then fails.
void TakeTheDatedName(varnok::log::RotationStep step, const std::string& dated) {
  if (step == varnok::log::RotationStep::Renamed) fs::create_directories(dated + "/inside");
}

}  // namespace

TEST_F(RunLogTest, AFailedCopyLosesNothing) {
  std::string old = FillActive(800001);
  options.onRotationStep = &TakeTheDatedName;
  WriteLog("kept", 1, options);
  options.onRotationStep = nullptr;
  EXPECT_EQ(Active(), old + "2026-03-04 05:06:07|1|kept\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607.log"}))
      << "the failed copy left something behind";
  EXPECT_TRUE(fs::is_directory("Log/RidoZERA20260304050607.log"));
  // The next line rotates.
  fs::remove_all("Log/RidoZERA20260304050607.log");
  clock.Advance(1s);
  WriteLog("then", 1, options);
  EXPECT_EQ(ReadFile("Log/RidoZERA20260304050608.log"), old + "2026-03-04 05:06:07|1|kept\r\n");
  EXPECT_EQ(Active(), "2026-03-04 05:06:08|1|then\r\n");
}

namespace {

// Every line of the active file and the dated copies: text -> times seen.
// Also gives the sizes of the dated copies.
std::map<std::string, int> LinesInTheFolder(std::vector<std::size_t>* copySizes = nullptr) {
  std::map<std::string, int> seen;
  for (const auto& e : fs::directory_iterator("Log")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("RidoZERA", 0) != 0 || !e.is_regular_file()) continue;
    const std::string bytes = ReadFile(e.path());
    if (copySizes && name != "RidoZERA.log") copySizes->push_back(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      std::size_t end = bytes.find("\r\n", pos);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(pos, end - pos);
      std::size_t bar = line.find('|', line.find('|') + 1);
      ++seen[bar == std::string::npos ? line : line.substr(bar + 1)];
      pos = end + 2;
    }
  }
  return seen;
}

std::string Numbered(const std::string& who, int i) {
  std::string text = who + "-" + std::to_string(i) + "-";
  text.resize(700, 'x');  // a few thousand of them pass the threshold several times
  return text;
}

// Lines of `wanted` seen other than exactly once, as a readable list.
std::string NotExactlyOnce(const std::map<std::string, int>& seen, const std::vector<std::string>& wanted) {
  std::string out;
  int shown = 0, bad = 0;
  for (const auto& w : wanted) {
    auto it = seen.find(w);
    int n = it == seen.end() ? 0 : it->second;
    if (n == 1) continue;
    ++bad;
    if (shown++ < 5) out += w.substr(0, w.find("-x")) + " seen " + std::to_string(n) + " times; ";
  }
  return bad ? std::to_string(bad) + " lines: " + out : std::string();
}

}  // namespace

TEST_F(RunLogTest, ThreadsLoggingPastTheThresholdKeepEveryLineOnce) {
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) WriteLog(Numbered("T" + std::to_string(t), i), 1, options);
    });
  for (auto& th : threads) th.join();

  std::vector<std::string> wanted;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) wanted.push_back(Numbered("T" + std::to_string(t), i));
  std::vector<std::size_t> sizes;
  const auto seen = LinesInTheFolder(&sizes);
  EXPECT_EQ(NotExactlyOnce(seen, wanted), "");
  EXPECT_EQ(seen.size(), wanted.size()) << "lines nobody wrote";
  // All in one second: the copies took suffixes. Each was rotated just past
  // the threshold, as one writer alone would have.
  EXPECT_GE(sizes.size(), 2u);
  for (std::size_t size : sizes) {
    EXPECT_GT(size, 800000u);
    EXPECT_LE(size, 800000u + 730u);
  }
}

TEST_F(RunLogTest, ProcessesSharingTheFolderLoseAndDoubleNoLine) {
  constexpr int kProcesses = 6, kLines = 500;
  const std::vector<int> statuses = InChildrenTogether(kProcesses, [&](int p) {
    for (int i = 0; i < kLines; ++i) WriteLog(Numbered("P" + std::to_string(p), i), 1, options);
    return 0;
  });
  for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> wanted;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kLines; ++i) wanted.push_back(Numbered("P" + std::to_string(p), i));
  std::vector<std::size_t> sizes;
  const auto seen = LinesInTheFolder(&sizes);
  EXPECT_EQ(NotExactlyOnce(seen, wanted), "");
  EXPECT_EQ(seen.size(), wanted.size()) << "lines nobody wrote";
  EXPECT_GE(sizes.size(), 2u);
  for (const auto& name : Names()) EXPECT_NE(name[0], '.') << name << " was left behind";
}

namespace {

// A writer that stops at one step of its rotation until it is killed, and
// says so on this pipe.
int g_rotationPipe = -1;
varnok::log::RotationStep g_stopAt;
bool g_leaveHalfACopy = false;
void StopAtStep(varnok::log::RotationStep step, const std::string& dated) {
  if (step != g_stopAt) return;
  if (g_leaveHalfACopy) {
    // What dying in the middle of the copy leaves: part of it in its
    // temporary file.
    const std::string slash = dated.substr(0, dated.rfind('/') + 1);
    WriteFile(slash + "." + dated.substr(slash.size()) + ".Ab12Cd", "2026-03-04 05:06:07|1|old-0-");
  }
  (void)!write(g_rotationPipe, "s", 1);
  for (;;) pause();
}

}  // namespace

TEST_F(RunLogTest, AWriterKilledInTheMiddleOfARotationCostsNoLine) {
  using varnok::log::RotationStep;
  struct Case { const char* what; RotationStep step; bool halfCopy; } cases[] = {
      {"set aside", RotationStep::Renamed, false},
      {"in the middle of the copy", RotationStep::Renamed, true},
      {"copied, set-aside file not yet removed", RotationStep::Copied, false},
  };
  for (const auto& c : cases) {
    fs::remove_all("Log");
    fs::create_directory("Log");
    std::vector<std::string> wanted;
    std::string old;
    for (int i = 0; old.size() <= 800000; ++i) {
      wanted.push_back("old-" + std::to_string(i) + "-" + std::string(200, 'o'));
      old += "2026-03-04 05:06:07|1|" + wanted.back() + "\r\n";
    }
    WriteFile(kActiveLog, old);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t writer = fork();
    if (writer == 0) {
      close(fds[0]);
      g_rotationPipe = fds[1];
      g_stopAt = c.step;
      g_leaveHalfACopy = c.halfCopy;
      options.onRotationStep = &StopAtStep;
      WriteLog("never written", 1, options);
      _exit(0);
    }
    close(fds[1]);
    char ch = 0;
    ASSERT_EQ(read(fds[0], &ch, 1), 1) << c.what;
    close(fds[0]);
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);

    // The next writer, in another process, finds the rotation unfinished.
    WriteLog("after", 1, options);
    wanted.push_back("after");
    const auto seen = LinesInTheFolder();
    EXPECT_EQ(NotExactlyOnce(seen, wanted), "") << c.what;
    EXPECT_EQ(seen.size(), wanted.size()) << c.what;
    EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old) << c.what;
    EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|after\r\n") << c.what;
    EXPECT_EQ(Names(), (std::vector<std::string>{"RidoZERA.log", "RidoZERA20260304050607.log"})) << c.what;
  }
}

TEST_F(RunLogTest, AnotherProcessHoldingTheLockCostsALineNotAHang) {
  WriteLog("one", 1, options);
  int fd = open(kLogLock, O_RDONLY);
  ASSERT_GE(fd, 0);
  pid_t holder = fork();
  if (holder == 0) {
    flock(fd, LOCK_EX);
    for (;;) pause();
  }
  close(fd);
  // Wait until the holder has it.
  varnok::test::PollUntil(
      [] {
        int probe = open(kLogLock, O_RDONLY);
        bool busy = flock(probe, LOCK_EX | LOCK_NB) != 0;
        close(probe);
        return busy;
      },
      1000, 2);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WriteLog("two", 1, options), 1);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  t0 = std::chrono::steady_clock::now();
  WriteLog("three", 1, options);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << "the lock went with its holder";
  EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|one\r\n2026-03-04 05:06:07|1|three\r\n");
}

TEST_F(RunLogTest, AFileThatCannotBeDeletedCostsNoLine) {
  std::string old = FillActive(800001);
  MakeAged("Log/stuck.log", 10 * 24h);
  MakeAged("Log/old.log", 10 * 24h);
  if (geteuid() == 0) {
    // Root may delete anything in a folder it cannot write; an immutable file it may not.
    if (!SetImmutable("Log/stuck.log", true)) GTEST_SKIP() << "cannot make a file immutable here";
    immutable_.push_back("Log/stuck.log");
    WriteLog("line", 1, options);
    EXPECT_TRUE(fs::exists("Log/stuck.log"));
    EXPECT_FALSE(fs::exists("Log/old.log")) << "the clean-up goes on past the stuck file";
    EXPECT_EQ(ReadFile("Log/RidoZERA20260304050607.log"), old);
    EXPECT_EQ(Active(), "2026-03-04 05:06:07|1|line\r\n");
  } else {
    // A folder we may not write: nothing can be deleted or renamed in it,
    // yet the line still reaches the active file and nothing is lost.
    ASSERT_EQ(chmod("Log", 0555), 0);
    WriteLog("line", 1, options);
    chmod("Log", 0755);
    EXPECT_TRUE(fs::exists("Log/stuck.log"));
    EXPECT_EQ(Active(), old + "2026-03-04 05:06:07|1|line\r\n");
  }
}

TEST_F(RunLogTest, LinesThatCannotBeWrittenAreDropped) {
  // No Log folder: the line is dropped, the call still succeeds.
  fs::remove_all("Log");
  EXPECT_EQ(WriteLog("lost", 1, options), 1);
  EXPECT_FALSE(fs::exists("Log"));

  // Another writer holds the file.
  fs::create_directory("Log");
  WriteLog("one", 1, options);
  const std::string before = Active();
  int fd = open(kActiveLog, O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(WriteLog("two", 1, options), 1);
  close(fd);
  EXPECT_EQ(Active(), before);
  WriteLog("three", 1, options);
  EXPECT_EQ(Active(), before + "2026-03-04 05:06:07|1|three\r\n");
}

TEST_F(RunLogTest, APipeInThePlaceOfTheLogIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo(kActiveLog, 0600), 0);
  const int status = InChild([this] {
    alarm(10);  // a hang shows as SIGALRM
    return WriteLog("line", 1, options) == 1 ? 0 : 3;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_fifo(kActiveLog));
}

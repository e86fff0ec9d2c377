// The platform services the running program stands on: the single-instance
// lock, the beeper and posted window messages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/alsa_beeper.h"
#include "platform/qt/window_messages.h"
#include "platform/single_instance.h"
#include "support/in_child.h"
#include "support/pump.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using namespace varnok;
using platform::InstanceLock;

// ------------------------------------------------------------------ lock

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.str().c_str(), 1); }
  test::TempDir dir_;
};

// Runs `body` in a child process; its exit code is the result.
int InChild(const std::function<int()>& body) { return test::ExitCode(test::InChild(body)); }

TEST_F(InstanceLockTest, LockFileLivesInTheRuntimeFolder) {
  EXPECT_EQ(platform::InstanceLockPath("Varnok"), dir_.str() + "/Varnok.lock");
  setenv("XDG_RUNTIME_DIR", (dir_.str() + "/missing").c_str(), 1);
  EXPECT_EQ(platform::InstanceLockPath("Varnok"), "/tmp/Varnok-" + std::to_string(getuid()) + ".lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::InstanceLockPath("Varnok"), "/tmp/Varnok-" + std::to_string(getuid()) + ".lock");
}

TEST_F(InstanceLockTest, SecondProcessIsRefusedWhileTheFirstRuns) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t first = fork();
  if (first == 0) {
    char c = platform::AcquireInstanceLock("Varnok") == InstanceLock::Acquired ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);  // hold the lock until told
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  // A second copy, and another one after it: both refused.
  auto second = [] { return static_cast<int>(platform::AcquireInstanceLock("Varnok")); };
  EXPECT_EQ(InChild(second), static_cast<int>(InstanceLock::HeldElsewhere));
  EXPECT_EQ(InChild(second), static_cast<int>(InstanceLock::HeldElsewhere));
  // Another product name is a lock of its own.
  EXPECT_EQ(InChild([] { return static_cast<int>(platform::AcquireInstanceLock("Other")); }),
            static_cast<int>(InstanceLock::Acquired));

  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(first, &status, 0);
  // The first copy has ended: the next one runs.
  EXPECT_EQ(InChild(second), static_cast<int>(InstanceLock::Acquired));
}

TEST_F(InstanceLockTest, LockIsReleasedWhenTheHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    char c = platform::AcquireInstanceLock("Varnok") == InstanceLock::Acquired ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(platform::AcquireInstanceLock("Varnok"), InstanceLock::HeldElsewhere);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(platform::AcquireInstanceLock("Varnok"), InstanceLock::Acquired);
  // Held by this process from now on; asking again does not reopen it.
  EXPECT_EQ(platform::AcquireInstanceLock("Varnok"), InstanceLock::Acquired);
}

TEST_F(InstanceLockTest, SymbolicLinkInPlaceOfTheLockIsNotFollowed) {
  const auto target = dir_ / "elsewhere";
  std::filesystem::create_symlink(target, dir_ / "Varnok.lock");
  EXPECT_EQ(platform::AcquireInstanceLock("Varnok"), InstanceLock::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// ---------------------------------------------------------------- beeper

TEST(AlsaBeeperTest, BeepTakesItsFullLengthWithOrWithoutASoundDevice) {
  platform::AlsaBeeper beeper;
  for (int ms : {120, 300}) {
    const auto start = std::chrono::steady_clock::now();
    beeper.Beep(800, ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(ms));
    EXPECT_LT(took, std::chrono::milliseconds(ms + 3000));
  }
}

TEST(AlsaBeeperTest, MissingDeviceGivesSilenceOfTheSameLength) {
  platform::AlsaBeeper beeper("varnok_no_such_device");
  EXPECT_FALSE(beeper.PlayTone(440, 50));
  const auto start = std::chrono::steady_clock::now();
  beeper.Beep(300, 300);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  beeper.MessageBeep();  // does not block, does not fail
}

namespace {

// Waits for a bell on the X server that `watcher` listens to.
bool WaitForBell(Display* watcher, int xkbEvent, std::chrono::milliseconds timeout) {
  return test::PollUntil(
      [&] {
        while (XPending(watcher) > 0) {
          XEvent e;
          XNextEvent(watcher, &e);
          if (e.type == xkbEvent && reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbBellNotify) return true;
        }
        return false;
      },
      static_cast<int>(timeout.count()), 5);
}

}  // namespace

TEST(MessageBeepTest, RingsTheDesktopBell) {
  test::Xvfb x;
  ASSERT_TRUE(x.Start()) << x.error();
  Display* watcher = XOpenDisplay(x.display().c_str());
  ASSERT_NE(watcher, nullptr);
  int opcode = 0, xkbEvent = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(watcher, &opcode, &xkbEvent, &error, &major, &minor));
  XkbSelectEvents(watcher, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(watcher, False);
  {
    // No sound device: the bell is the message beep all the same.
    platform::AlsaBeeper beeper("varnok_no_such_device", x.display());
    for (int i = 0; i < 2; ++i) {
      beeper.MessageBeep();
      EXPECT_TRUE(WaitForBell(watcher, xkbEvent, std::chrono::seconds(5))) << "beep " << i;
      // One still sounding would leave the next out.
      test::PollUntil([&] { return beeper.MessageBeepsSounded().bells > i; }, 5000, 5);
    }
    EXPECT_EQ(beeper.MessageBeepsSounded().bells, 2);
    EXPECT_EQ(beeper.MessageBeepsSounded().tones, 0);
  }
  XCloseDisplay(watcher);
}

TEST(MessageBeepTest, WithoutAnXServerIsAShortTone) {
  // ALSA's null device plays into nothing: the tone is played, not skipped.
  platform::AlsaBeeper beeper("null", ":9876");
  beeper.MessageBeep();
  test::PollUntil([&] { return beeper.MessageBeepsSounded().tones > 0; }, 5000, 10);
  EXPECT_EQ(beeper.MessageBeepsSounded().tones, 1);
  EXPECT_EQ(beeper.MessageBeepsSounded().bells, 0);
}

// --------------------------------------------------------------- messages

struct Seen {
  std::string stage;  // "pre" or "dispatch"
  platform::KeyDownMessage msg;
};

class RecordingTarget : public platform::MessageTarget {
 public:
  bool PreTranslateMessage(const platform::KeyDownMessage& msg) override {
    seen.push_back({"pre", msg});
    return msg.key == consumeKey;
  }
  void OnKeyDownMessage(const platform::KeyDownMessage& msg) override { seen.push_back({"dispatch", msg}); }
  std::vector<Seen> seen;
  int consumeKey = -1;
};

using test::PumpUntil;

TEST(WindowMessagesTest, MessagePostedFromAnotherThreadIsPreTranslatedThenDispatched) {
  QWidget window;
  RecordingTarget target;
  platform::WindowRegistration reg(&window, &target);
  ASSERT_NE(reg.handle(), 0u);
  EXPECT_EQ(platform::WindowFromHandle(reg.handle()), &window);
  EXPECT_EQ(platform::HandleOfWindow(&window), reg.handle());

  std::thread poster([h = reg.handle()] {
    EXPECT_TRUE(platform::PostKeyDown(h, 50501, 7));
    EXPECT_TRUE(platform::PostKeyDown(h, 50502, -3));
  });
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return target.seen.size() >= 4; }));
  ASSERT_EQ(target.seen.size(), 4u);
  EXPECT_EQ(target.seen[0].stage, "pre");
  EXPECT_EQ(target.seen[0].msg.key, 50501);
  EXPECT_EQ(target.seen[0].msg.param, 7);
  EXPECT_EQ(target.seen[0].msg.window, reg.handle());
  EXPECT_EQ(target.seen[1].stage, "dispatch");
  EXPECT_EQ(target.seen[1].msg.key, 50501);
  EXPECT_EQ(target.seen[2].msg.key, 50502);
  EXPECT_EQ(target.seen[2].msg.param, -3);
  EXPECT_EQ(target.seen[3].stage, "dispatch");
}

TEST(WindowMessagesTest, ConsumedMessageIsNotDispatched) {
  QWidget window;
  RecordingTarget target;
  target.consumeKey = 10101;
  platform::WindowRegistration reg(&window, &target);
  ASSERT_TRUE(platform::PostKeyDown(reg.handle(), 10101, 0));
  ASSERT_TRUE(platform::PostKeyDown(reg.handle(), 10102, 0));
  ASSERT_TRUE(PumpUntil([&] { return target.seen.size() >= 3; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(target.seen.size(), 3u);
  EXPECT_EQ(target.seen[0].stage, "pre");
  EXPECT_EQ(target.seen[1].stage, "pre");
  EXPECT_EQ(target.seen[1].msg.key, 10102);
  EXPECT_EQ(target.seen[2].stage, "dispatch");
}

TEST(WindowMessagesTest, HandlesNameOneWindowEachAndDieWithTheirRegistration) {
  EXPECT_FALSE(platform::PostKeyDown(0, 50501, 0));
  QWidget a, b;
  RecordingTarget ta, tb;
  platform::WindowHandle gone = 0;
  {
    platform::WindowRegistration ra(&a, &ta);
    platform::WindowRegistration rb(&b, &tb);
    EXPECT_NE(ra.handle(), rb.handle());
    ASSERT_TRUE(platform::PostKeyDown(rb.handle(), 1, 2));
    gone = ra.handle();
    // Queued for a registration that goes before it is delivered: dropped.
    ASSERT_TRUE(platform::PostKeyDown(ra.handle(), 3, 4));
    ASSERT_TRUE(PumpUntil([&] { return tb.seen.size() >= 2; }));
    EXPECT_EQ(tb.seen[0].msg.key, 1);
  }
  ta.seen.clear();
  QCoreApplication::processEvents();
  EXPECT_TRUE(ta.seen.empty());
  EXPECT_FALSE(platform::PostKeyDown(gone, 50501, 0));
  EXPECT_EQ(platform::WindowFromHandle(gone), nullptr);
}

TEST(WindowMessagesTest, LibrariesFindTheExportedEntryPoint) {
  QWidget window;
  RecordingTarget target;
  platform::WindowRegistration reg(&window, &target);
  // What a library loaded at run time does: resolve the program's symbol.
  using Fn = int (*)(uintptr_t, int, intptr_t);
  auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "VarnokPostKeyDown"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn, platform::PostKeyDownEntry());
  EXPECT_EQ(fn(reg.handle(), 50502, 9), 1);
  EXPECT_EQ(fn(reg.handle() + 1, 50502, 9), 0);
  ASSERT_TRUE(PumpUntil([&] { return target.seen.size() >= 2; }));
  EXPECT_EQ(target.seen[1].msg.key, 50502);
}

TEST(WindowMessagesTest, ManyThreadsPostingWhileTheWindowGoes) {
  auto window = std::make_unique<QWidget>();
  RecordingTarget target;
  auto reg = std::make_unique<platform::WindowRegistration>(window.get(), &target);
  const auto h = reg->handle();
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0}, tried{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([&] {
      while (!stop) {
        posted += platform::PostKeyDown(h, 50501, 0) ? 1 : 0;
        ++tried;
      }
    });
  PumpUntil([&] { return target.seen.size() > 100; });
  reg.reset();
  window.reset();  // posting goes on: nothing may reach the dead window
  const int before = tried;
  test::PollUntil([&] { return tried > before + 100; }, 5000, 1);
  stop = true;
  for (auto& t : posters) t.join();
  QCoreApplication::processEvents();
  EXPECT_GT(posted.load(), 0);
  EXPECT_FALSE(platform::PostKeyDown(h, 50501, 0));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

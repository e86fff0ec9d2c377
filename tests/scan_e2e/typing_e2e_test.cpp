// The XTest injector against a real X server and a window of another
// process: what arrives there is exactly what the key sequences say.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/qt/served_clipboard.h"
#include "platform/reader/card_reader.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/customer_record.h"
#include "scan/identifier_output.h"
#include "scan/scan_worker.h"
#include "support/keymap_watch.h"
#include "support/silent_beeper.h"
#include "support/pump.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

extern char** environ;

namespace varnok {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One X server and one Qt client (the clipboard owner) for the whole run.
test::XvfbEnvironment* g_x11 = nullptr;

// varnok-typing-target in a process of its own.
class TypingTarget {
 public:
  explicit TypingTarget(const fs::path& out, std::string exe = VARNOK_TYPING_TARGET) : out_(out), exe_(std::move(exe)) {}
  ~TypingTarget() { Stop(); }

  // Starts it and waits until it announces its window.
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string out = out_.string();
    std::vector<char*> argv = {const_cast<char*>(exe_.c_str()), const_cast<char*>("--out"),
                               const_cast<char*>(out.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, exe_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return false;
    }
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c;
      if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
      line += c;
    }
    close(fds[0]);
    window_ = line;
    return !window_.empty();
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // Waits until the window's text is `expected`; returns the text it has.
  std::string WaitForText(const std::string& expected, int ms = 10000) const {
    // Events are processed meanwhile: the Qt side serves clipboard requests.
    test::PumpUntil([&] { return test::ReadFile(out_) == expected; }, ms, 10);
    return test::ReadFile(out_);
  }
  std::string Text() const { return test::ReadFile(out_); }
  // The text, once it has stayed the same for 100 ms (within 5 s).
  std::string SettledText() const {
    std::string last = test::ReadFile(out_);
    for (int i = 0; i < 50; ++i) {
      if (test::PumpHoldsFor([&] { return test::ReadFile(out_) == last; }, 100, 10)) return last;
      last = test::ReadFile(out_);
    }
    return last;
  }

 private:
  fs::path out_;
  std::string exe_;
  pid_t pid_ = -1;
  std::string window_;
};

class TypingE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_x11->error().empty()) GTEST_SKIP() << "no X server: " << g_x11->error();
  }
  void StartTarget() {
    target_ = std::make_unique<TypingTarget>(dir_ / "received.txt");
    ASSERT_TRUE(target_->Start()) << "the typing target did not come up";
  }
  test::TempDir dir_;
  std::unique_ptr<TypingTarget> target_;
};

struct TypedCase {
  const char* label;
  std::string id;
  bool addPreSign;
  std::string preSign;
  std::string arrives;
};

scan::CustomerRecord& SerialRecord() {
  static scan::CustomerRecord r;
  return r;
}

TEST_F(TypingE2E, FormedIdentifiersArriveExactlyInAnotherProgram) {
  StartTarget();
  const std::vector<TypedCase> cases = {
      {"hex serial, Shift on the letters", scan::FormOutputId(scan::KindSerialHex, SerialRecord(), 0x0000ABCD, false),
       false, "", "0000ABCD"},
      {"decimal serial, keypad minus", scan::FormOutputId(scan::KindSerialDec, SerialRecord(), 0xFFFFFFFF, false),
       false, "", "-1"},
      {"prefix with hyphen and lower case", "20230001", true, "K-x", "Kx20230001"},
      {"lower case, space and symbols", "ab c.#", false, "", "ab c.#"},
      {"cut to 25", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", false, "", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  platform::XTestKeyInjector injector;
  std::string expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(injector.Execute(scan::LayoutHotkeySequence("Ctrl+Shift+1"))) << c.label;
    ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer(c.id), c.addPreSign, c.preSign)));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    expected += c.arrives + "\n";
    EXPECT_EQ(target_->WaitForText(expected), expected) << c.label;
  }
  EXPECT_EQ(target_->SettledText(), expected);  // no key left down to repeat
}

TEST_F(TypingE2E, DigitsOnTheShiftedLevelOfTheLayoutGetShift) {
  std::string out;
  if (test::RunWithDisplay(g_x11->display(), "setxkbmap -layout fr 2>&1", &out) != 0)
    GTEST_SKIP() << "cannot switch the layout: " << out;
  StartTarget();
  platform::XTestKeyInjector injector;
  ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("20230001-0000ABCD"), false, "")));
  ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
  const std::string expected = "20230001-0000ABCD\n";
  EXPECT_EQ(target_->WaitForText(expected), expected);
  test::RunWithDisplay(g_x11->display(), "setxkbmap -layout us");
}

TEST_F(TypingE2E, ALayoutChangedWhileTheInjectorLivesIsFollowed) {
  StartTarget();
  platform::XTestKeyInjector injector;
  ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("1#"), false, "")));
  ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
  EXPECT_EQ(target_->WaitForText("1#\n"), "1#\n");
  std::string out;
  const test::KeymapSnapshot us = test::TakeKeymap(g_x11->display());
  if (test::RunWithDisplay(g_x11->display(), "setxkbmap -layout fr 2>&1", &out) != 0)
    GTEST_SKIP() << "cannot switch the layout: " << out;
  ASSERT_TRUE(test::PollUntil([&] { return test::TakeKeymap(g_x11->display()) != us; }, 5000))
      << "the server kept the old layout";
  ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("1#"), false, "")));
  ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
  EXPECT_EQ(target_->WaitForText("1#\n1#\n"), "1#\n1#\n");
  test::RunWithDisplay(g_x11->display(), "setxkbmap -layout us");
}

TEST_F(TypingE2E, SymbolsOnTheThirdLevelOfTheLayoutArriveAsThemselves) {
  std::string out;
  if (test::RunWithDisplay(g_x11->display(), "setxkbmap -layout fr 2>&1", &out) != 0)
    GTEST_SKIP() << "cannot switch the layout: " << out;
  StartTarget();
  platform::XTestKeyInjector injector;
  // On this layout "#" and "@" sit behind AltGr, and "3" and "0" on the
  // shifted level of those same keys.
  ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("L#3@0"), false, "")));
  ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
  const std::string expected = "L#3@0\n";
  EXPECT_EQ(target_->WaitForText(expected), expected);
  EXPECT_EQ(target_->SettledText(), expected);  // no modifier left down
  test::RunWithDisplay(g_x11->display(), "setxkbmap -layout us");
}

// The main window's side for the clipboard: sets it on the GUI thread.
class QtClipboardSide : public scan::ScanNotifyTarget {
 public:
  bool SendNotify(scan::ScanNotifyKind, const platform::ManualResetEvent&) override { return true; }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent&) override {
    bool ok = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          QClipboard* clipboard = QGuiApplication::clipboard();
          const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
          clipboard->setText(text);
          ok = clipboard->ownsClipboard() && clipboard->text() == text;
        },
        Qt::BlockingQueuedConnection);
    return ok;
  }
};

TEST_F(TypingE2E, APasteArrivesWholeBeyond25Characters) {
  StartTarget();
  platform::XTestKeyInjector injector;
  QtClipboardSide side;
  platform::ManualResetEvent stop;
  const std::string text = scan::PasteText("11010519491231002X-张三-0123456789", true, "K-");
  ASSERT_GT(text.size(), 25u);
  std::atomic<bool> done{false};
  bool pasted = false;
  std::thread worker([&] {
    pasted = scan::PasteIdentifier(injector, side, stop, text) && injector.Execute(scan::EnterSequence());
    done = true;
  });
  test::PumpUntil([&] { return done.load(); }, 60000, 10);
  worker.join();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(target_->WaitForText(text + "\n"), text + "\n");
}

// The main window's side as the program has it: the clipboard tells when
// the paste was fetched.
class ServedClipboardSide : public QtClipboardSide {
 public:
  bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent&) override {
    bool ok = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ok = platform::SetServedClipboardText(utf8, served_); },
        Qt::BlockingQueuedConnection);
    return ok;
  }
  bool WaitPasteServed(int ms, const platform::ManualResetEvent& stop) override {
    return platform::WaitServed(*served_, ms, stop);
  }

 private:
  std::shared_ptr<platform::ManualResetEvent> served_ = std::make_shared<platform::ManualResetEvent>();
};

#ifdef VARNOK_TYPING_TARGET_GTK
// GTK fetches a paste asynchronously: an Enter sent at once can submit the
// entry before the text is in it, when the clipboard's owner answers late.
TEST_F(TypingE2E, TheEnterAfterAPasteIntoGtkComesAfterTheText) {
  target_ = std::make_unique<TypingTarget>(dir_ / "lines.txt", VARNOK_TYPING_TARGET_GTK);
  ASSERT_TRUE(target_->Start()) << "the GTK target did not come up";
  platform::XTestKeyInjector injector;
  ServedClipboardSide side;
  platform::ManualResetEvent stop;
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    const std::string text = scan::PasteText("11010519491231002X-" + std::to_string(i), true, "K-");
    std::atomic<bool> done{false};
    bool pasted = false, served = false;
    std::thread worker([&] {
      pasted = scan::PasteIdentifier(injector, side, stop, text);
      served = side.WaitPasteServed(500, stop);
      pasted = pasted && injector.Execute(scan::EnterSequence());
      done = true;
    });
    // The program's GUI thread is busy now and then (a photo to decode):
    // the paste is served late. The 60 ms without events are that busy
    // thread, the test's input; the worker's own waits are bounded, so the
    // deadline only keeps a fault from hanging the test.
    const auto busyUntil = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < busyUntil) {
      std::this_thread::sleep_for(60ms);
      QCoreApplication::processEvents();
    }
    worker.join();
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(served) << i;
    expected += text + "\n";
    EXPECT_EQ(target_->WaitForText(expected), expected) << i;
  }
}
#endif

TEST_F(TypingE2E, NoDisplayIsAFailure) {
  platform::XTestKeyInjector injector(":" + std::to_string(60000 + getpid() % 5000));
  EXPECT_FALSE(injector.Execute(scan::EnterSequence()));
}

// The whole road: a card file appears in the reader folder, the worker reads
// it through the reader library and types its card number into the window.
class AnsweringMainWindow : public scan::ScanNotifyTarget {
 public:
  explicit AnsweringMainWindow(scan::WorkerContext& ctx) : ctx_(ctx) {}
  bool SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent&) override {
    if (kind == scan::NotifyResult) {
      ctx_.OutputAllowed = 1;
      ++results;
    }
    ctx_.ResultShownEvent->Set();
    return true;
  }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string&, const platform::ManualResetEvent&) override { return false; }
  std::atomic<int> results{0};

 private:
  scan::WorkerContext& ctx_;
};

// The scan worker with the real reader library (reader 0 in the test's
// folder), its beeps silent, in keystroke mode.
class WorkerTypingE2E : public TypingE2E {
 protected:
  void SetUp() override {
    TypingE2E::SetUp();
    if (IsSkipped()) return;
    setenv("VARNOK_SYSTEM_DIR", dir_.str().c_str(), 1);
    fs::create_directories(readers_ / "0");
    setenv("VARNOK_READER_DIR", readers_.c_str(), 1);
    process_.USEHOOK = 0;
  }
  void LoadSettings(scan::WorkerContext& ctx) {
    config::MainWindowSettings mainSettings;
    config::LoadSettings(ctx.Settings, mainSettings, process_);
  }
  // The sample customer's card on reader 0, in one step.
  void PutCard() {
    const fs::path tmp = readers_ / "0" / "card.tmp";
    fs::copy_file(fs::path(VARNOK_CARD_SAMPLES) / "1001-normal.card", tmp);
    fs::rename(tmp, readers_ / "0" / "card");
  }
  const fs::path readers_ = dir_ / "readers";
  test::SilentBeeper beeper_;
  scan::CustomerRecord record_;
  config::ProcessSettings process_;
};

TEST_F(WorkerTypingE2E, ACardOnTheReaderIsTypedIntoTheFocusedWindow) {
  scan::WorkerContext ctx;
  LoadSettings(ctx);
  ctx.Settings.IDType = scan::KindStaffNo;
  ctx.Settings.AutoAddEnter = 1;
  ctx.Settings.AutoAddPreSign = 1;
  ctx.Settings.PreSign = "N";
  AnsweringMainWindow main(ctx);
  ctx.MainWindow = &main;

  StartTarget();
  platform::XTestKeyInjector injector;
  {
    scan::CScanWorker worker(platform::TravikReader(), injector, beeper_, record_, process_);
    ASSERT_TRUE(worker.StartWorker(ctx));
    ctx.PauseEvent->Reset();
    // The card comes while the worker polls the open reader.
    ASSERT_TRUE(test::PumpUntil([&] { return record_.ReaderOpen.load() == 1; }, 10000));
    PutCard();
    const std::string expected = "NS1001\n";
    EXPECT_EQ(target_->WaitForText(expected), expected);
    // The card stays: re-shown, not typed again, over three of the worker's
    // 500 ms passes.
    test::PumpHoldsFor([&] { return target_->Text() == expected; }, 1500, 10);
    EXPECT_EQ(target_->SettledText(), expected);
    EXPECT_EQ(main.results.load(), 1);
    worker.StopWorker();
  }
}

test::KeymapSnapshot Mapping() { return test::TakeKeymap(g_x11->display()); }

TEST_F(WorkerTypingE2E, AStopInTheMiddleOfTypingFinishesTheIdentifierAndTheEndFreesTheKeys) {
  scan::WorkerContext ctx;
  LoadSettings(ctx);
  ctx.Settings.IDType = scan::KindIdCard;  // 18 characters: the longest typing of the samples
  ctx.Settings.AutoAddEnter = 1;
  AnsweringMainWindow main(ctx);
  ctx.MainWindow = &main;

  StartTarget();
  const test::KeymapSnapshot original = Mapping();
  ASSERT_FALSE(original.syms.empty());
  {
    platform::XTestKeyInjector injector;
    scan::CScanWorker worker(platform::TravikReader(), injector, beeper_, record_, process_);
    ASSERT_TRUE(worker.StartWorker(ctx));
    ctx.PauseEvent->Reset();
    // The card comes while the worker polls the open reader.
    ASSERT_TRUE(test::PumpUntil([&] { return record_.ReaderOpen.load() == 1; }, 10000));
    PutCard();
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool typing = false;
    while (!typing && std::chrono::steady_clock::now() < end) typing = Mapping() != original;
    ASSERT_TRUE(typing) << "the typing never bound a key";
    worker.StopWorker();
    EXPECT_EQ(test::LayoutKeysChanged(original, Mapping()), "");
  }
  EXPECT_EQ(Mapping(), original);  // the injector's end frees its keys
  // What was typed up to the stop arrived whole, the Enter included.
  EXPECT_EQ(target_->WaitForText("110101199001011001\n"), "110101199001011001\n");
}

// The usual characters, bound at start, are bound again as soon as the
// operator switches the layout (which empties every spare keycode), so the
// next card changes no mapping while it goes.
TEST_F(TypingE2E, AfterALayoutSwitchTheUsualCharactersAreBoundAgainBeforeTheNextCard) {
  StartTarget();
  const test::KeymapSnapshot original = Mapping();
  auto carries = [](const test::KeymapSnapshot& map, char c) {
    const unsigned long keysym = 0x01000000UL | static_cast<unsigned char>(c);
    return std::find(map.syms.begin(), map.syms.end(), keysym) != map.syms.end();
  };
  test::MappingChanges changes(g_x11->xvfb().display());
  ASSERT_TRUE(changes.ok());
  std::string expected;
  {
    platform::XTestKeyInjector injector;
    injector.BindUsual();
    ASSERT_TRUE(carries(Mapping(), 'S'));
    std::string out;
    if (test::RunWithDisplay(g_x11->xvfb().display(), "setxkbmap -layout fr 2>&1", &out) != 0)
      GTEST_SKIP() << "cannot switch the layout: " << out;
    const bool bound = test::PumpUntil([&] { return carries(Mapping(), 'S') && carries(Mapping(), '7'); }, 5000, 20);
    EXPECT_TRUE(bound) << "the usual characters were not bound again after the switch";
    bool first = true;
    for (const std::string id : {"S20230001", "0000ABCD", "110101199001011001X"}) {
      changes.Take();
      const test::KeymapSnapshot before = Mapping();
      const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(id), false, "");
      injector.Prepare(typing);
      ASSERT_TRUE(injector.Execute(typing));
      ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
      // The first key after the switch may make the server announce the
      // map once more as the XTEST keyboard's becomes the core keyboard's
      // again; it is the same map.
      EXPECT_LE(changes.Take(), first ? 1 : 0) << id;
      EXPECT_EQ(Mapping(), before) << id;
      first = false;
      expected += id + "\n";
      EXPECT_EQ(target_->WaitForText(expected), expected) << id;
    }
    test::RunWithDisplay(g_x11->xvfb().display(), "setxkbmap -layout us");
  }
  EXPECT_EQ(Mapping(), original);
}

// The characters stay bound between identifiers on keycodes the layout
// leaves empty: the mapping changes once for characters not bound yet, not
// at all for the ones that are, and is the original again at the end.
TEST_F(TypingE2E, BoundCharactersStayForTheNextIdentifiers) {
  StartTarget();
  const test::KeymapSnapshot original = Mapping();
  test::MappingChanges changes(g_x11->display());
  ASSERT_TRUE(changes.ok());
  struct Step {
    std::string id;
    int changes;
  };
  // 19 spare keycodes on this server, 38 places with their Shift levels:
  // the first change binds the digits and capitals on the places still free
  // too, so "S1002" needs none. "abcdefghij" and "klmnopqrst" take the last
  // free place and then those of capitals never typed, so "2abcde" is still
  // bound; 21 different characters go in one change, and "S1001" stays
  // bound.
  const std::vector<Step> steps = {
      {"S1001", 1},      {"S1001", 0}, {"10S", 0},
      {"S1002", 0},      {"abcdefghij", 1}, {"S1001", 0},
      {"klmnopqrst", 1}, {"S1001", 0}, {"2abcde", 0},
      {"uvwxyzABCDEFGHIJKLMNO", 1}, {"uvwxyzABCDEFGHIJKLMNO", 0}, {"S1001", 0},
  };
  std::string expected;
  {
    platform::XTestKeyInjector injector;
    for (const Step& step : steps) {
      changes.Take();
      ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer(step.id), false, "")));
      ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
      // The server may announce a change once more as the map of the XTEST
      // keyboard (the one typed on) becomes the core keyboard's again.
      const int seen = changes.Take();
      EXPECT_LE(seen, step.changes + (step.changes > 0 ? 1 : 0)) << step.id;
      EXPECT_GE(seen, step.changes) << step.id;
      const test::KeymapSnapshot now = Mapping();
      EXPECT_EQ(test::LayoutKeysChanged(original, now), "") << step.id;
      EXPECT_LE(test::BoundSince(original, now).size(), 19u) << step.id;
      expected += step.id + "\n";
      EXPECT_EQ(target_->WaitForText(expected), expected) << step.id;
    }
  }
  EXPECT_EQ(Mapping(), original);
  EXPECT_GE(changes.Take(), 1);  // freed
}

// An identifier with more different characters than there are spare
// keycodes (25 on 19), none of them bound yet, is bound whole by the one
// change made before it is typed (as the worker prepares it while the card
// is verified): the typing changes nothing, and the characters on Shift
// levels arrive as themselves.
TEST_F(TypingE2E, MoreDifferentCharactersThanKeycodesTakeOneChange) {
  StartTarget();
  const test::KeymapSnapshot original = Mapping();
  test::MappingChanges changes(g_x11->display());
  ASSERT_TRUE(changes.ok());
  const std::string id = "abcdefghijklmnopqrstuvwxy";
  {
    platform::XTestKeyInjector injector;
    // A first identifier: the server announces the map once more as the
    // keyboard typed on becomes the one the core keyboard follows, which is
    // not a change of ours.
    ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("1"), false, "")));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    ASSERT_EQ(target_->WaitForText("1\n"), "1\n");
    const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(id), false, "");
    changes.Take();
    injector.Prepare(typing);
    EXPECT_EQ(changes.Take(), 1);
    ASSERT_TRUE(injector.Execute(typing));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    EXPECT_EQ(changes.Take(), 0) << "the typing changed the mapping";
    EXPECT_EQ(target_->WaitForText("1\n" + id + "\n"), "1\n" + id + "\n");
    EXPECT_EQ(test::LayoutKeysChanged(original, Mapping()), "");
  }
  EXPECT_EQ(Mapping(), original);
}

// The operator switches the layout between two cards (which empties the
// keycodes the injector had bound), or another program takes a spare
// keycode for a key of its own: the next identifier still arrives exactly,
// and the keys of the layout stay as they now are.
TEST_F(TypingE2E, ALayoutSwitchBetweenTwoCardsIsFollowed) {
  struct Switch {
    const char* label;
    const char* command;
    bool wholeLayout;  // replaces every key (and empties the ones bound)
  };
  const std::vector<Switch> switches = {
      {"to fr", "setxkbmap -layout fr", true},
      {"two spare keycodes taken", "xmodmap -e 'keycode 248 = F20' -e 'keycode 230 = F19'", false},
      {"back to us", "setxkbmap -layout us", true},
  };
  StartTarget();
  test::KeymapSnapshot layout = Mapping();
  std::string expected;
  platform::XTestKeyInjector injector;
  const std::string id = "ABCDEFGHIJKLMNOPQR9";  // as many characters as spare keycodes
  for (const Switch& sw : switches) {
    ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer(id), false, "")));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    expected += id + "\n";
    ASSERT_EQ(target_->WaitForText(expected), expected) << "before " << sw.label;
    std::string out;
    ASSERT_EQ(test::RunWithDisplay(g_x11->display(), std::string(sw.command) + " 2>&1", &out), 0) << out;
    if (sw.wholeLayout) layout = Mapping();
    ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("1#" + id), false, "")));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    expected += "1#" + id + "\n";
    EXPECT_EQ(target_->WaitForText(expected), expected) << "after " << sw.label;
    const test::KeymapSnapshot now = Mapping();
    EXPECT_EQ(test::LayoutKeysChanged(layout, now), "") << sw.label;
    if (!sw.wholeLayout) {
      EXPECT_EQ(now.Row(248).front(), static_cast<unsigned long>(XK_F20));
      EXPECT_EQ(now.Row(230).front(), static_cast<unsigned long>(XK_F19));
    }
  }
}

}  // namespace
}  // namespace varnok

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  varnok::g_x11 = varnok::test::AddXvfbEnvironment();
  // Listing the tests needs no X server.
  if (!::testing::GTEST_FLAG(list_tests) && varnok::g_x11->Start()) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int qargc = 1;
    static char name[] = "scan_e2e_tests";
    static char* qargv[] = {name, nullptr};
    varnok::g_x11->Keep(std::make_shared<QGuiApplication>(qargc, qargv));
  }
  return RUN_ALL_TESTS();
}

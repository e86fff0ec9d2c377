// Typing into a GTK 3 entry, a Qt 6 line edit and xterm on a private X
// server while an input method (fcitx5 pinyin, ibus libpinyin, or none, as
// this program was built) is active: the text arrives exactly, Enter
// submits it, the input method is in Chinese mode afterwards as before, the
// layout's own keys never change, the mapping changes at most once per
// identifier (not at all once its characters are bound), and it is the
// original one again when the injector ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/keymap_record.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/identifier_output.h"
#include "support/child_process.h"
#include "support/input_method.h"
#include "support/keymap_watch.h"
#include "support/poll_until.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Bool) clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace varnok {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kIme = VARNOK_IME;

using Process = test::ChildProcess;
using test::RunShell;

// The X server, its session (a home and a session bus of its own) and the
// input method, once for the program.
class ImeEnvironment : public test::XvfbEnvironment {
 public:
  ImeEnvironment() : XvfbEnvironment(1280, 800, {.privateHome = true, .sessionBus = true}) {}

  void SetUp() override {
    // Before the session bus starts: the services it starts inherit them.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("GTK_IM_MODULE");
    unsetenv("QT_IM_MODULE");
    unsetenv("XMODIFIERS");
    unsetenv("SESSION_MANAGER");
    if (!Start()) {
      error = XvfbEnvironment::error();
      return;
    }
    if (kIme == "fcitx5") StartFcitx5();
    if (kIme == "ibus") StartIbus();
  }
  void TearDown() override {
    ime.Stop();
    XvfbEnvironment::TearDown();
  }

  void StartFcitx5() {
    if (RunShell("command -v fcitx5 >/dev/null") != 0) {
      skip = "fcitx5 is not installed";
      return;
    }
    test::WriteFcitx5PinyinConfig(home() / "config");
    setenv("GTK_IM_MODULE", "fcitx", 1);
    setenv("QT_IM_MODULE", "fcitx", 1);
    setenv("XMODIFIERS", "@im=fcitx", 1);
    xtermIm = "fcitx";
    if (!ime.Start({"fcitx5", "--replace", "--keep"})) {
      error = "fcitx5 did not start";
      return;
    }
    // What the targets started later look for: GTK's and Qt's modules its
    // input-method object on the bus, xterm its XIM server.
    if (!test::PollUntil(test::Fcitx5ServesModules, 20000))
      error = "fcitx5 did not come up on the bus";
    else if (!test::PollUntil([&] { return test::XimServerUp(display(), "fcitx"); }, 20000))
      error = "fcitx5 did not come up as an XIM server";
  }

  void StartIbus() {
    if (RunShell("command -v ibus-daemon >/dev/null") != 0) {
      skip = "ibus is not installed";
      return;
    }
    setenv("GTK_IM_MODULE", "ibus", 1);
    setenv("QT_IM_MODULE", "ibus", 1);
    setenv("XMODIFIERS", "@im=ibus", 1);
    xtermIm = "ibus";
    if (!ime.Start({"ibus-daemon", "--xim", "--panel=disable", "--replace"})) {
      error = "ibus-daemon did not start";
      return;
    }
    // What the targets started later look for: GTK's and Qt's modules the
    // daemon at the address it wrote down (ibus's own tool, taking the
    // engine, found it so), xterm the XIM server (ibus-x11), which the
    // daemon starts on its own, often after the engine is set.
    if (!test::PollUntil([] { return test::IbusTakesEngine("libpinyin"); }, 20000))
      error = "ibus did not take the libpinyin engine";
    else if (!test::PollUntil([&] { return test::XimServerUp(display(), "ibus"); }, 20000))
      error = "ibus did not come up as an XIM server";
  }

  Process ime;
  std::string xtermIm;
  std::string error;
  std::string skip;
};
ImeEnvironment* g_env = nullptr;

test::KeymapSnapshot Mapping() { return test::TakeKeymap(g_env->display()); }

enum class Kind { Gtk, Qt, Xterm };

const char* Name(Kind k) { return k == Kind::Gtk ? "GTK 3 entry" : k == Kind::Qt ? "Qt 6 line edit" : "xterm"; }

// A window of another program that takes lines: each Enter submits one.
class LineTarget {
 public:
  explicit LineTarget(const fs::path& dir) : out_(dir / "lines.txt"), wid_(dir / "window") {}

  bool Start(Kind kind) {
    kind_ = kind;
    if (kind == Kind::Xterm) {
      if (RunShell("command -v xterm >/dev/null") != 0) return false;
      const std::string script = "printf '%s\\n' \"$WINDOWID\" > '" + wid_.string() + ".tmp' && mv '" +
                                 wid_.string() + ".tmp' '" + wid_.string() +
                                 "'; stty -icanon; exec cat >> '" + out_.string() + "'";
      std::vector<std::string> args = {"xterm", "-geometry", "80x10"};
      if (!g_env->xtermIm.empty()) args.insert(args.end(), {"-xrm", "XTerm*inputMethod: " + g_env->xtermIm});
      args.insert(args.end(), {"-e", "/bin/sh", "-c", script});
      if (!process_.Start(args)) return false;
      if (!test::PollUntil([&] { return fs::exists(wid_); }, 20000)) return false;
      window_ = test::ReadFile(wid_);
      while (!window_.empty() && window_.back() == '\n') window_.pop_back();
    } else {
      int fds[2];
      if (pipe(fds) != 0) return false;
      std::vector<std::string> args;
      if (kind == Kind::Gtk) args = {VARNOK_TYPING_TARGET_GTK, "--out", out_.string()};
      else args = {VARNOK_TYPING_TARGET, "--line", "--out", out_.string()};
      process_.Start(args, fds[1]);
      close(fds[1]);
      window_ = test::ReadFirstLine(fds[0], 20000);
    }
    return !window_.empty() && Focus();
  }

  bool Focus() const { return test::RunWithDisplay(g_env->display(), "xdotool windowfocus " + window_) == 0; }

  // The lines submitted so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = test::ReadFile(out_);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }

  // The terminal hands on every character as it comes (its shell reads
  // without waiting for a whole line), so what is typed of the line not yet
  // submitted can be seen; the toolkits' fields give only whole lines.
  bool ShowsPendingText() const { return kind_ == Kind::Xterm; }
  std::string Pending() const {
    const std::string text = test::ReadFile(out_);
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
  }

  // Waits for line number `n` (from 0) and returns it; "<none>" when it did
  // not come.
  std::string WaitLine(std::size_t n, int ms = 8000) const {
    std::vector<std::string> lines;
    test::PollUntil([&] { return (lines = Lines()).size() > n; }, ms);
    return lines.size() > n ? lines[n] : "<none>";
  }

 private:
  fs::path out_, wid_;
  Process process_;
  std::string window_;
  Kind kind_ = Kind::Gtk;
};

bool Composed(const std::string& line) {
  for (unsigned char c : line)
    if (c >= 0x80) return true;
  return false;
}

struct Case {
  const char* label;
  std::string preSign;
  std::string id;
  std::string arrives;
  int mostChanges = 1;  // keyboard-mapping changes the typing may take
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"mixed", "", "S1001", "S1001"},
      {"lower case", "", "abc2023x", "abc2023x"},
      {"digits only", "", "20230001", "20230001"},
      {"prefix with letters and hyphen", "K-x", "S1001", "KxS1001"},
      {"hex serial", "", "0000ABCD", "0000ABCD"},
      {"keypad minus", "", "-1", "-1"},
      // More different characters than the server has spare keycodes (19):
      // the rest go on their Shift levels, still in one change.
      {"25 positions, all different", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"25 positions, all different, both cases", "", "aBcDeFgHiJkLmNoPqRsTuVwXyZ", "aBcDeFgHiJkLmNoPqRsTuVwXy"},
  };
  return cases;
}

class ImeTyping : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!g_env->skip.empty()) GTEST_SKIP() << g_env->skip;
    ASSERT_EQ(g_env->error, "");
  }

  // Real keys of the layout, as an operator types them: "ni", space, Enter,
  // 40 ms apart (the pause is part of what is typed, not a wait for
  // anything). With pinyin active in Chinese mode that gives a Chinese
  // character.
  // Where the terminal shows what arrived, Enter goes only once the space
  // has been handled: an input method talking to it over XIM may hand on
  // its composed character after a later key.
  std::string Probe(LineTarget& target) {
    if (!target.ShowsPendingText()) {
      test::RunWithDisplay(g_env->display(), "xdotool key --delay 40 n i space Return");
      return target.WaitLine(next_++);
    }
    test::RunWithDisplay(g_env->display(), "xdotool key --delay 40 n i space");
    test::PollUntil(
        [&] {
          const std::string pending = target.Pending();
          return pending == "ni " || Composed(pending);
        },
        8000);
    test::RunWithDisplay(g_env->display(), "xdotool key Return");
    return target.WaitLine(next_++);
  }
  bool ExpectComposing(const std::string& line) const { return kIme == "none" ? line == "ni " : Composed(line); }

  // Starts `target` and waits until the input method composes in its
  // window before anything is typed (it may take a moment to take the
  // window on).
  void StartComposing(LineTarget& target, Kind kind) {
    ASSERT_TRUE(target.Start(kind)) << Name(kind) << " did not come up";
    std::string line;
    bool composing = false;
    for (int i = 0; i < 10 && !composing; ++i) composing = ExpectComposing(line = Probe(target));
    ASSERT_TRUE(composing) << Name(kind) << ": the input method is not composing: " << line;
  }

  void TypeCases(Kind kind) {
    LineTarget target(dir_.path());
    ASSERT_NO_FATAL_FAILURE(StartComposing(target, kind));
    std::string line;

    const test::KeymapSnapshot original = Mapping();
    ASSERT_FALSE(original.syms.empty());
    test::MappingChanges changes(g_env->display());
    ASSERT_TRUE(changes.ok());
    const std::string record = platform::KeymapRecordPath(g_env->display());
    {
      platform::XTestKeyInjector injector;
      auto type = [&](const Case& c) {
        ASSERT_TRUE(target.Focus());
        // What the worker sends before typing (a terminal takes it as "!").
        if (kind != Kind::Xterm) {
          ASSERT_TRUE(injector.Execute(scan::LayoutHotkeySequence("Ctrl+Shift+1")));
        }
        changes.Take();
        ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer(c.id), !c.preSign.empty(), c.preSign)));
        ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
        // One more announcement may come as the map of the XTEST keyboard
        // becomes the core keyboard's again; none without a change.
        EXPECT_LE(changes.Take(), c.mostChanges + (c.mostChanges > 0 ? 1 : 0)) << Name(kind) << ", " << c.label;
        EXPECT_EQ(test::LayoutKeysChanged(original, Mapping()), "") << Name(kind) << ", " << c.label;
        EXPECT_EQ(target.WaitLine(next_++), c.arrives) << Name(kind) << ", " << c.label;
        line = Probe(target);
        EXPECT_TRUE(ExpectComposing(line)) << Name(kind) << ", after " << c.label << ": the mode changed: " << line;
      };
      for (const Case& c : Cases()) {
        type(c);
        if (&c != &Cases().front()) continue;
        // Its characters are bound now: the same again changes nothing.
        Case again = c;
        again.mostChanges = 0;
        type(again);
      }
      EXPECT_TRUE(fs::exists(record)) << "nothing written down of the keys bound";
    }
    EXPECT_EQ(Mapping(), original) << Name(kind) << ": the mapping is not back at the end";
    EXPECT_FALSE(fs::exists(record));
  }

  test::TempDir dir_;
  std::size_t next_ = 0;
};

TEST_P(ImeTyping, IdentifiersArriveExactlyAndTheModeStays) { TypeCases(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Targets, ImeTyping, ::testing::Values(Kind::Gtk, Kind::Qt, Kind::Xterm),
                         [](const auto& info) {
                           return std::string(info.param == Kind::Gtk ? "Gtk3" : info.param == Kind::Qt ? "Qt6" : "Xterm");
                         });

// Every core kept busy by processes of its own, each ending by itself after
// `seconds` at the latest; ended (killed) with the object.
class CpuHog {
 public:
  explicit CpuHog(int seconds) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(static_cast<unsigned>(seconds));
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuHog() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  std::size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// Identifiers of 5 to 21 characters, each character different within one,
// drawn from letters of both cases and digits: every length, and the longest
// ones with more different characters than there are spare keycodes.
std::vector<std::string> LoadIdentifiers(std::size_t count) {
  const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> ids;
  unsigned state = 22;
  for (std::size_t i = 0; i < count; ++i) {
    std::string chars = pool;
    for (std::size_t j = chars.size() - 1; j > 0; --j) {
      state = state * 1103515245u + 12345u;
      std::swap(chars[j], chars[(state >> 8) % (j + 1)]);
    }
    ids.push_back(chars.substr(0, 5 + i % 17));
  }
  return ids;
}

// With every core busy, identifiers go one after the other as soon as the
// last one has arrived (sooner than the next card can be read): each
// arrives exactly, Enter included.
TEST_P(ImeTyping, UnderLoadEveryIdentifierArrivesExactly) {
  const Kind kind = GetParam();
  LineTarget target(dir_.path());
  ASSERT_NO_FATAL_FAILURE(StartComposing(target, kind));
  const std::vector<std::string> ids = LoadIdentifiers(102);
  const std::size_t first = next_;
  {
    CpuHog hog(120);
    ASSERT_GT(hog.size(), 0u);
    platform::XTestKeyInjector injector;
    ASSERT_TRUE(target.Focus());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // As the worker does it: the keys bound before the main window
      // verifies, then typed.
      const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(ids[i]), false, "");
      injector.Prepare(typing);
      ASSERT_TRUE(injector.Execute(typing));
      ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
      target.WaitLine(first + i, 30000);
    }
  }
  const std::vector<std::string> lines = target.Lines();
  int exact = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string got = first + i < lines.size() ? lines[first + i] : "<none>";
    exact += got == ids[i] ? 1 : 0;
    EXPECT_EQ(got, ids[i]) << Name(kind) << ", identifier " << i;
  }
  EXPECT_EQ(exact, static_cast<int>(ids.size())) << Name(kind);
  next_ = lines.size();
}

// Identifiers of digits and the capitals of hexadecimal, identity-card and
// staff numbers, as cards mostly carry, with every core busy: from the first one after a start on (the injector binds the
// usual characters at start, as the program does), none changes the
// keyboard mapping while it goes, so no input-method server can read a key
// with a meaning it no longer has; each arrives exactly.
TEST_P(ImeTyping, UnderLoadUsualIdentifiersChangeNoMappingFromTheFirstOn) {
  const Kind kind = GetParam();
  LineTarget target(dir_.path());
  ASSERT_NO_FATAL_FAILURE(StartComposing(target, kind));
  test::MappingChanges changes(g_env->display());
  ASSERT_TRUE(changes.ok());
  const std::vector<std::string> firsts = {"S20230001", "110101199001011001X", "0000ABCD", "+123456789",
                                           "F00D5EED"};
  std::vector<std::string> more;
  unsigned state = 2;
  const std::string pool = "0123456789ABCDEFSX";
  for (int i = 0; i < 30; ++i) {
    std::string chars = pool;
    for (std::size_t j = chars.size() - 1; j > 0; --j) {
      state = state * 1103515245u + 12345u;
      std::swap(chars[j], chars[(state >> 8) % (j + 1)]);
    }
    more.push_back(chars.substr(0, 5 + static_cast<std::size_t>(i) % 14));
  }
  std::vector<std::string> typed;
  CpuHog hog(120);
  ASSERT_GT(hog.size(), 0u);
  // One identifier as the worker types it; the mapping changes it saw.
  auto card = [&](platform::XTestKeyInjector& injector, const std::string& id) {
    changes.Take();
    const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(id), false, "");
    injector.Prepare(typing);
    EXPECT_TRUE(injector.Execute(typing));
    EXPECT_TRUE(injector.Execute(scan::EnterSequence()));
    EXPECT_EQ(target.WaitLine(next_++, 30000), id) << Name(kind);
    typed.push_back(id);
    return changes.Take();
  };
  for (const std::string& id : firsts) {
    platform::XTestKeyInjector injector;
    injector.BindUsual();
    EXPECT_EQ(card(injector, id), 0) << Name(kind) << ", the first identifier after a start: " << id;
  }
  platform::XTestKeyInjector injector;
  injector.BindUsual();
  for (const std::string& id : more) EXPECT_EQ(card(injector, id), 0) << Name(kind) << ": " << id;
}

// Identifiers of any capitals and digits, from the first one after a start
// on (the injector binds the usual characters at start, as the program
// does, on the Shift levels of the spare keycodes as well): none changes the
// keyboard mapping, and each arrives exactly, the characters typed from a
// Shift level as themselves and in their place.
TEST_P(ImeTyping, CapitalsAndDigitsChangeNoMappingFromTheFirstOn) {
  const Kind kind = GetParam();
  LineTarget target(dir_.path());
  ASSERT_NO_FATAL_FAILURE(StartComposing(target, kind));
  test::MappingChanges changes(g_env->display());
  ASSERT_TRUE(changes.ok());
  platform::XTestKeyInjector injector;
  injector.BindUsual();
  ASSERT_TRUE(target.Focus());
  for (const std::string id : {"GHIJKLMNOPQRTUVWYZ", "Z9Y8W7V6U5T4R3Q2P1O0N", "K1L2M3", "S20230001G", "QZ"}) {
    changes.Take();
    const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(id), false, "");
    injector.Prepare(typing);
    ASSERT_TRUE(injector.Execute(typing));
    ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
    EXPECT_EQ(changes.Take(), 0) << Name(kind) << ": " << id;
    EXPECT_EQ(target.WaitLine(next_++), id) << Name(kind);
  }
}

// Caps Lock left on by the operator changes no letter's case.
TEST_P(ImeTyping, CapsLockChangesNoCase) {
  LineTarget target(dir_.path());
  ASSERT_TRUE(target.Start(GetParam())) << Name(GetParam()) << " did not come up";
  const std::string key = "DISPLAY=" + g_env->display() + " xdotool key Caps_Lock";
  ASSERT_EQ(RunShell(key), 0);
  platform::XTestKeyInjector injector;
  ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer("Ab1cD"), true, "x")));
  ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
  const std::string line = target.WaitLine(next_++);
  const bool stillOn = test::RunWithDisplay(g_env->display(), "xset q | grep -q 'Caps Lock: *on'") == 0;
  RunShell(key);
  EXPECT_EQ(line, "xAb1cD") << Name(GetParam());
  EXPECT_TRUE(stillOn) << "Caps Lock is not locked again";
}

// With layouts where digits sit on the shifted level and symbols behind
// AltGr (fr), or letters are swapped (de), the characters still arrive as
// themselves.
struct LayoutTarget {
  const char* layout;
  Kind kind;
};

class OtherLayouts : public ::testing::TestWithParam<LayoutTarget> {
 protected:
  void SetUp() override {
    if (!g_env->skip.empty()) GTEST_SKIP() << g_env->skip;
    ASSERT_EQ(g_env->error, "");
    std::string out;
    if (test::RunWithDisplay(g_env->display(), std::string("setxkbmap -layout ") + GetParam().layout + " 2>&1", &out) != 0)
      GTEST_SKIP() << "cannot switch the layout: " << out;
  }
  void TearDown() override { test::RunWithDisplay(g_env->display(), "setxkbmap -layout us"); }
  test::TempDir dir_;
};

TEST_P(OtherLayouts, IdentifiersArriveExactly) {
  const Kind kind = GetParam().kind;
  LineTarget target(dir_.path());
  ASSERT_TRUE(target.Start(kind)) << Name(kind) << " did not come up";
  const test::KeymapSnapshot original = Mapping();
  std::vector<Case> cases = Cases();
  cases.push_back({"symbols", "", "z.y#@0", "z.y#@0"});
  std::size_t next = 0;
  {
    platform::XTestKeyInjector injector;
    for (const Case& c : cases) {
      ASSERT_TRUE(target.Focus());
      ASSERT_TRUE(injector.Execute(scan::TypeSequence(scan::MakeKeyBuffer(c.id), !c.preSign.empty(), c.preSign)));
      EXPECT_EQ(test::LayoutKeysChanged(original, Mapping()), "") << c.label;
      ASSERT_TRUE(injector.Execute(scan::EnterSequence()));
      EXPECT_EQ(target.WaitLine(next++), c.arrives) << GetParam().layout << ", " << Name(kind) << ", " << c.label;
    }
  }
  EXPECT_EQ(Mapping(), original) << "the mapping is not back at the end";
}

// Without an input method only (the input methods bring layouts of their own).
std::vector<LayoutTarget> LayoutTargets() {
  if (kIme != "none") return {};
  std::vector<LayoutTarget> all;
  for (const char* layout : {"fr", "de"})
    for (Kind kind : {Kind::Gtk, Kind::Qt, Kind::Xterm}) all.push_back({layout, kind});
  return all;
}
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OtherLayouts);
INSTANTIATE_TEST_SUITE_P(Targets, OtherLayouts, ::testing::ValuesIn(LayoutTargets()), [](const auto& info) {
  const Kind k = info.param.kind;
  return std::string(info.param.layout) + (k == Kind::Gtk ? "Gtk3" : k == Kind::Qt ? "Qt6" : "Xterm");
});

}  // namespace
}  // namespace varnok

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  varnok::g_env = new varnok::ImeEnvironment;
  ::testing::AddGlobalTestEnvironment(varnok::g_env);
  return RUN_ALL_TESTS();
}

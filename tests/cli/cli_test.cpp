#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "varnok_version.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

// A user's environment without any desktop: no DISPLAY, no platform chosen
// for Qt, a fresh current directory and settings folder.
class CommandLine : public ::testing::Test {
 protected:
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 std::map<std::string, std::optional<std::string>> env = {}) {
    ProgramOptions o;
    o.env = {{"DISPLAY", std::nullopt},
             {"WAYLAND_DISPLAY", std::nullopt},
             {"QT_QPA_PLATFORM", std::nullopt},
             {"VARNOK_SYSTEM_DIR", (tmp_ / "system").string()},
             {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
             {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.cwd = cwd_.string();
    o.timeoutMs = 20000;
    return RunProgram(program, args, o);
  }
  void SetUp() override {
    fs::create_directories(cwd_);
    fs::create_directories(tmp_ / "runtime");
    fs::permissions(tmp_ / "runtime", fs::perms::owner_all);
  }
  // Nothing the program may have made: not in the current directory, not
  // its settings.
  void ExpectNothingCreated() {
    EXPECT_TRUE(fs::is_empty(cwd_)) << fs::begin(fs::directory_iterator(cwd_))->path();
    EXPECT_FALSE(fs::exists(tmp_ / "system"));
    EXPECT_FALSE(fs::exists(tmp_ / "config"));
  }
  static int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

  TempDir tmp_;
  fs::path cwd_ = tmp_ / "cwd";
};

TEST_F(CommandLine, HelpAndVersionNeedNoDisplay) {
  struct Case {
    std::string program, help, version, name;
  };
  const Case cases[] = {
      {VARNOK_EXE, "--help", "--version", "varnok"},
      {VARNOK_EXE, "-h", "-v", "varnok"},
      {CARD_TOOL, "--help", "--version", "varnok-card"},
      {SEED_TOOL, "--help", "--version", "varnok-seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.help);
    const ProgramRun help = Run(c.program, {c.help});
    EXPECT_EQ(help.exit, 0) << help.err;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramRun version = Run(c.program, {c.version});
    EXPECT_EQ(version.exit, 0) << version.err;
    EXPECT_EQ(version.out, c.name + " " + VARNOK_VERSION + "\n");
    EXPECT_EQ(version.err, "");
  }
  ExpectNothingCreated();
}

TEST_F(CommandLine, AnUnknownOptionIsExitTwoWithOneClearLine) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {VARNOK_EXE, {"--bogus"}, "bogus"},
      {VARNOK_EXE, {"-x"}, "x"},
      {VARNOK_EXE, {"stray"}, "stray"},
      {VARNOK_EXE, {"--display"}, "display"},
      {VARNOK_EXE, {"--version=3"}, "version"},
      {CARD_TOOL, {"--bogus"}, "bogus"},
      {CARD_TOOL, {"show", "--bogus", "1"}, "bogus"},
      {SEED_TOOL, {"--bogus"}, "bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args.front());
    const ProgramRun r = Run(c.program, c.args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_LE(Lines(r.err), 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ExpectNothingCreated();
}

TEST_F(CommandLine, WithoutAReachableDisplayTheProgramSaysSoInOneLine) {
  TempDir noServer;
  const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
      {"no DISPLAY", {}},
      {"a display nobody serves", {{"DISPLAY", ":187"}}},
      {"xcb asked for by name", {{"DISPLAY", ":187"}, {"QT_QPA_PLATFORM", "xcb"}}},
      {"an empty DISPLAY", {{"DISPLAY", ""}}},
  };
  for (const auto& [what, env] : cases) {
    SCOPED_TRACE(what);
    const ProgramRun r = Run(VARNOK_EXE, {}, env);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("varnok: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
  }
  const ProgramRun named = Run(VARNOK_EXE, {"--display", ":188"});
  EXPECT_EQ(named.exit, 1);
  EXPECT_NE(named.err.find(":188"), std::string::npos) << named.err;
  ExpectNothingCreated();
}

TEST_F(CommandLine, TheDisplayOptionChoosesTheXServer) {
  Xvfb x;
  ASSERT_TRUE(x.Start()) << x.error();
  // Given the display by option alone, the program gets past the display
  // check and runs until it is killed.
  const ProgramRun r = [&] {
    ProgramOptions o;
    o.env = {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
             {"VARNOK_SYSTEM_DIR", (tmp_ / "system").string()}, {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()}};
    o.cwd = cwd_.string();
    o.timeoutMs = 3000;
    return RunProgram(VARNOK_EXE, {"--display", x.display()}, o);
  }();
  EXPECT_EQ(r.exit, -1) << "it ended: " << r.err;  // still running when killed
  EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varnok::test

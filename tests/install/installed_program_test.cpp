// The installed program on a private desktop, from the tree it was
// installed into (built twice: once for the tree of `cmake --install`, once
// for the Debian package unpacked with dpkg-deb): a card on the virtual
// reader is typed once into the focused window of another program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop.h"
#include "support/run_program.h"
#include "varnok_version.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

TEST(InstalledProgram, TypesACardOnce) {
  ProgramOptions plain;
  plain.env = {{"LD_LIBRARY_PATH", std::nullopt}, {"DISPLAY", std::nullopt}};
  const ProgramRun version = RunProgram(VARNOK_EXE, {"--version"}, plain);
  ASSERT_EQ(version.exit, 0) << version.err;
  EXPECT_EQ(version.out, std::string("varnok ") + VARNOK_VERSION + "\n");

  e2e::Desktop desk;
  ASSERT_TRUE(desk.Start()) << desk.error();
  unsetenv("LD_LIBRARY_PATH");
  // The libraries the tree carries are loaded by their default names from
  // its private folder; only those it lacks are switched off.
  std::vector<std::pair<std::string, std::string>> sysmode;
  const std::string libs = INSTALLED_LIBDIR;
  if (!fs::exists(libs + "/libKeyHook.so")) sysmode.emplace_back("KeyHookLibrary", "-");
  if (!fs::exists(libs + "/libWebService.so")) sysmode.emplace_back("WebServiceLibrary", "-");
  desk.WriteIni({{"AUTOINPUT",
                  {{"AutoStartInput", "1"}, {"TimeSpan", "500"}, {"IDType", "1"}, {"IDXComm", "0"}, {"DBConfirm", "0"}}},
                 {"SysMode", sysmode}});
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.FocusTarget());
  // Nothing but the floating window: no box about a library it failed to load.
  EXPECT_EQ(desk.Windows(desk.Varnok().pid()).size(), 1u);
  // Output is on before the floating window shows.
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(PollUntil([&] { return desk.Typed() == "S1001"; }, 8000)) << "typed: " << desk.Typed();
  HoldsFor([&] { return desk.Typed() == "S1001"; }, 2000);
  EXPECT_EQ(desk.Typed(), "S1001");  // once, though the card stays on the reader
}

}  // namespace
}  // namespace varnok::test

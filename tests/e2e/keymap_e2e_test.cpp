// The keyboard mapping the program changes while it types: a run killed in
// the middle of typing leaves it changed (and says so in its record), and
// the next start puts it back; a run told to end waits until it is back.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/desktop.h"

namespace varnok::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<IniSection> TypingSettings() {
  // The identity-card number: 18 characters, the longest typing of the samples.
  return {{"AUTOINPUT",
           {{"AutoStartInput", "1"}, {"TimeSpan", "500"}, {"IDType", "0"}, {"IDXComm", "0"}, {"DBConfirm", "0"}}},
          {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}}}};
}

bool RecordLeft() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || !fs::is_directory(runtime)) return false;
  for (const auto& entry : fs::directory_iterator(runtime))
    if (entry.path().filename().string().rfind("varnok-bound-keys-", 0) == 0) return true;
  return false;
}

// The program typing the card on the reader into the text window, caught
// while a key of its own is bound.
class KeymapE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    ASSERT_EQ(desk.Shell("xmodmap -pke", &original), 0);
  }
  std::string Mapping() const {
    std::string now;
    desk.Shell("xmodmap -pke", &now);
    return now;
  }
  void StartTypingACard() {
    desk.WriteIni(TypingSettings());
    ASSERT_TRUE(desk.StartTarget());
    ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
    ASSERT_TRUE(desk.FocusTarget());
    ASSERT_TRUE(desk.PutCard("1001-normal.card"));
    ASSERT_TRUE(test::PollUntil([&] { return Mapping() != original; }, 20000)) << "the typing never bound a key";
  }

  Desktop desk;
  std::string original;
};

TEST_F(KeymapE2e, TheNextStartPutsBackWhatAKillInTheMiddleOfTypingLeft) {
  ASSERT_NO_FATAL_FAILURE(StartTypingACard());
  kill(desk.Varnok().pid(), SIGKILL);
  ASSERT_TRUE(desk.Varnok().WaitExit(5000));
  ASSERT_NE(Mapping(), original) << "killed too late to leave anything behind";
  EXPECT_TRUE(RecordLeft());

  // The next start frees what the killed run left and binds the usual
  // characters again for itself: what is bound once it has ended is
  // nothing, so it freed the keys left behind too.
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  EXPECT_TRUE(test::PollUntil([&] { return Mapping() != original && RecordLeft(); }, 10000)) << "nothing bound at start";
  kill(desk.Varnok().pid(), SIGTERM);
  ASSERT_TRUE(desk.Varnok().WaitExit(5000));
  EXPECT_EQ(Mapping(), original);
  EXPECT_FALSE(RecordLeft());
}

TEST_F(KeymapE2e, ATerminationInTheMiddleOfTypingWaitsUntilTheKeysAreFree) {
  ASSERT_NO_FATAL_FAILURE(StartTypingACard());
  // The keys are bound while the card is verified, before the first key:
  // the termination comes once the target has the first characters.
  ASSERT_TRUE(test::PollUntil([&] { return !desk.Typed().empty(); }, 20000)) << "nothing was typed";
  kill(desk.Varnok().pid(), SIGTERM);
  int status = 0;
  ASSERT_TRUE(desk.Varnok().WaitExit(5000, &status));
  EXPECT_EQ(status, 128 + SIGTERM);  // ended by the signal, as before
  EXPECT_EQ(Mapping(), original);
  EXPECT_FALSE(RecordLeft());
  EXPECT_EQ(desk.Typed(), "110101199001011001");  // the identifier went whole
}

}  // namespace
}  // namespace varnok::e2e

// The scanning road through a real pcscd: the running program on a private X
// server reads a MIFARE Classic card lying on the rig's virtual reader (issued
// with the card tool under the program's own set-up), verifies the customer
// and types the staff number into a text window of another program. The program's sound device is
// an ALSA file device, so the tone it plays last can be measured.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.h"
#include "support/pcsc_rig.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace varnok::e2e {
namespace {

constexpr int kTypedWithinMs = 20000;
constexpr int kSeveralPollsMs = 4000;
constexpr uint32_t kUid = 0x1A2B1001;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A tone as the sound device got it: 16-bit mono at 48 kHz.
struct Tone {
  double ms = 0;
  double hz = 0;
};

Tone LastTone(const std::string& path) {
  const std::string raw = test::ReadFile(path);
  Tone t;
  const std::size_t n = raw.size() / 2;
  if (n == 0) return t;
  int crossings = 0;
  int16_t prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto s = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    if (i > 0 && ((prev < 0 && s >= 0) || (prev >= 0 && s < 0))) ++crossings;
    prev = s;
  }
  t.ms = n * 1000.0 / 48000.0;
  t.hz = crossings / 2.0 / (n / 48000.0);
  return t;
}

class PcscE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    rig.LogCalls();  // tells when the worker has searched an empty reader
    ASSERT_TRUE(rig.Start()) << rig.error();
    // The program and the card tool reach the rig's pcscd.
    ::setenv("PCSCLITE_CSOCK_NAME", rig.SocketPath().c_str(), 1);
    // The program's sound device writes what it plays to a file; each tone
    // starts the file afresh.
    tones = home.str() + "/tones.raw";
    test::WriteFile(home.path() / ".asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + tones +
                                                   "\"\n  format \"raw\"\n}\n");
    ::setenv("HOME", home.str().c_str(), 1);
    ASSERT_TRUE(rig.NewCard(kUid)) << rig.error();
    ASSERT_TRUE(rig.Insert()) << rig.error();
    ASSERT_TRUE(rig.WaitForCard(true)) << rig.error();
  }

  std::vector<IniSection> Settings(const std::string& cardKey = {}) {
    std::vector<std::pair<std::string, std::string>> autoinput = {
        {"AutoStartInput", "1"}, {"TimeSpan", "500"}, {"IDType", "1"},
        {"IDXComm", "0"},        {"SHOW", "false"},   {"DBConfirm", "0"}};
    std::vector<std::pair<std::string, std::string>> sysMode = {
        {"Reader", "pcsc"}, {"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}};
    // The site's card key (no registration code: the default key).
    if (!cardKey.empty()) sysMode.push_back({"CardKey", cardKey});
    return {{"AUTOINPUT", autoinput}, {"SysMode", sysMode}};
  }

  // Issues the card on the reader with the card tool, under the set-up the
  // settings file holds now.
  bool Issue(const std::string& extra = {}) {
    std::string out;
    const int rc = desk.Shell(std::string(CARD_TOOL) + " put --pcsc --from " +
                                  Quote(std::string(CARD_SAMPLES) + "/1001-normal.card") + " " + extra + " 2>&1",
                              &out);
    if (rc != 0) ADD_FAILURE() << "varnok-card put --pcsc: " << out;
    return rc == 0;
  }

  void StartProgram() {
    ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
    ASSERT_TRUE(desk.FocusTarget());
  }

  Desktop desk;
  test::PcscRig rig;
  test::TempDir home;
  std::string tones;
};

TEST_F(PcscE2eTest, ACardIsVerifiedAndTypedOnceWhileItLiesAndAgainWhenPutBack) {
  desk.WriteIni(Settings());
  // The seeding tool's demo database decides (customer 1001 is in order).
  const std::string db = " --sqlite " + desk.SystemDir() + "/identity.sqlite";
  ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " --write-settings >/dev/null 2>&1"), 0);
  ASSERT_EQ(desk.IniValue("AUTOINPUT", "DBConfirm").second, "6");
  ASSERT_TRUE(Issue());
  ASSERT_TRUE(rig.Remove());  // issued; now the program's turn
  StartProgram();             // a card put on before the worker has the reader is found once it has
  ASSERT_TRUE(rig.Insert());
  ASSERT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, kTypedWithinMs)) << "typed: " << desk.Typed();
  EXPECT_TRUE(test::PollUntil([&] { return rig.Beeps().value_or(0) == 1; }, 5000)) << "reader beeps";
  // The card stays: shown again, never typed again.
  test::HoldsFor([&] { return desk.Typed() == "S1001" && rig.Beeps().value_or(0) == 1; }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), "S1001");
  EXPECT_EQ(rig.Beeps().value_or(-1), 1);

  ASSERT_TRUE(rig.Remove());
  ASSERT_TRUE(rig.WaitForCard(false)) << rig.error();
  // A whole pass of the worker's five searches finds nothing: each is a
  // connect pcscd refuses, and nine of them from now on hold one pass from
  // its first search to its last.
  const int refused = rig.NoCardConnects();
  ASSERT_TRUE(test::PollUntil([&] { return rig.NoCardConnects() >= refused + 9; }, 15000)) << rig.Logs();
  ASSERT_TRUE(rig.Insert());
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001S1001"; }, kTypedWithinMs))
      << "typed: " << desk.Typed();
  EXPECT_TRUE(desk.Varnok().Running());
}

TEST_F(PcscE2eTest, ACardOfAnotherKeyIsAReadFailureWithItsBeep) {
  desk.WriteIni(Settings("AnotherSitesKey"));
  ASSERT_TRUE(Issue());
  ASSERT_TRUE(rig.Remove());
  desk.WriteIni(Settings());  // the program has the built-in key
  StartProgram();
  // The start beeps (800 Hz, 350 ms) are over.
  test::PollUntil(
      [&] {
        const Tone last = LastTone(tones);
        return std::abs(last.hz - 800) < 40 && last.ms >= 340;
      },
      10000);
  const Tone before = LastTone(tones);
  EXPECT_NEAR(before.hz, 800, 40) << "the worker's start beep";
  ASSERT_TRUE(rig.Insert());
  Tone t;
  EXPECT_TRUE(test::PollUntil(
      [&] {
        t = LastTone(tones);
        return std::abs(t.hz - 1000) < 40;
      },
      kTypedWithinMs))
      << "last tone " << t.hz << " Hz, " << t.ms << " ms";
  EXPECT_NEAR(t.ms, 300, 30);
  test::HoldsFor([&] { return desk.Typed().empty() && rig.Beeps().value_or(-1) == 0; }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), "");
  EXPECT_EQ(rig.Beeps().value_or(-1), 0);  // the reader beeps only after a read that worked
  EXPECT_TRUE(desk.Varnok().Running());
}

}  // namespace
}  // namespace varnok::e2e

// The rig through the real client library: a private pcscd, the virtual
// reader driver and the virtual card, as the reader library will meet them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"
#include "support/pcsc_rig.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kData = "00112233445566778899AABBCCDDEEFF";
const std::string kZeros = std::string(32, '0');

// One SCardTransmit: its status, and the reply as hex.
struct Reply {
  LONG rc;
  std::string hex;
};

// The reader of a running rig, through this process's client library (which
// is pointed at the rig before its first use).
class RigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Start()) << rig_.error();
    ASSERT_TRUE(rig_.Export()) << rig_.error();
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx_), SCARD_S_SUCCESS);
  }
  void TearDown() override {
    if (card_) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    if (ctx_) SCardReleaseContext(ctx_);
  }

  // Waits for the reader's state on this process's own context.
  bool SeenPresent(bool present, int timeoutMs) {
    SCARD_READERSTATE rs{};
    const std::string reader = rig_.ReaderName();
    rs.szReader = reader.c_str();
    rs.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (SCardGetStatusChange(ctx_, static_cast<DWORD>(left), &rs, 1) != SCARD_S_SUCCESS) return false;
      if (((rs.dwEventState & SCARD_STATE_PRESENT) != 0) == present) return true;
      rs.dwCurrentState = rs.dwEventState;
    }
    return false;
  }

  void PutCard(uint32_t uid) {
    ASSERT_TRUE(rig_.NewCard(uid)) << rig_.error();
    ASSERT_TRUE(rig_.Insert()) << rig_.error();
    ASSERT_TRUE(rig_.WaitForCard(true)) << rig_.error();
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(ctx_, rig_.ReaderName().c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                           &card_, &protocol),
              SCARD_S_SUCCESS);
    pci_ = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  }

  Reply Transmit(const std::string& apduHex) { return TransmitOn(card_, pci_, apduHex); }
  static Reply TransmitOn(SCARDHANDLE card, const SCARD_IO_REQUEST* pci, const std::string& apduHex) {
    const Bytes apdu = FromHex(apduHex);
    BYTE reply[MAX_BUFFER_SIZE];
    DWORD n = sizeof reply;
    const LONG rc = SCardTransmit(card, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, reply, &n);
    return {rc, rc == SCARD_S_SUCCESS ? ToHex(reply, n) : ""};
  }
  std::string Ok(const std::string& apduHex) {
    const Reply r = Transmit(apduHex);
    EXPECT_EQ(r.rc, SCARD_S_SUCCESS) << apduHex << ": " << pcsc_stringify_error(r.rc);
    return r.hex;
  }
  void Authenticate() {
    EXPECT_EQ(Ok("FF82000006FFFFFFFFFFFF"), "9000");
    EXPECT_EQ(Ok("FF860000050100046000"), "9000");
  }
  std::string Block(int block) {
    const auto image = rig_.Image();
    EXPECT_TRUE(image) << rig_.error();
    return image ? ToHex(image->data() + block * 16, 16) : "";
  }
  // Until the card has seen `n` commands.
  bool CardHasSeen(int n) {
    return PollUntil([&] { return rig_.ApdusSeen().value_or(-1) >= n; }, 5000, 2);
  }

  PcscRig rig_;
  SCARDCONTEXT ctx_ = 0;
  SCARDHANDLE card_ = 0;
  const SCARD_IO_REQUEST* pci_ = SCARD_PCI_T1;
};

TEST_F(RigTest, InsertionAndRemovalReachStatusChange) {
  EXPECT_TRUE(SeenPresent(false, 2000));
  EXPECT_TRUE(rig_.WaitForCard(false, 100)) << rig_.error();
  EXPECT_FALSE(rig_.WaitForCard(true, 100));
  EXPECT_NE(rig_.error().find("no card put on"), std::string::npos) << rig_.error();
  ASSERT_TRUE(rig_.NewCard(0x0A0B0C0D)) << rig_.error();
  ASSERT_TRUE(rig_.Insert()) << rig_.error();
  EXPECT_TRUE(SeenPresent(true, 3000));
  EXPECT_TRUE(rig_.WaitForCard(true, 100)) << rig_.error();
  EXPECT_EQ(rig_.Inserted(), true);
  ASSERT_TRUE(rig_.Remove()) << rig_.error();
  EXPECT_TRUE(SeenPresent(false, 3000));
  EXPECT_TRUE(rig_.WaitForCard(false, 100)) << rig_.error();
  // And back on: the same card.
  ASSERT_TRUE(rig_.Insert()) << rig_.error();
  EXPECT_TRUE(rig_.WaitForCard(true, 3000)) << rig_.error();
  EXPECT_EQ(rig_.Transmit({"FFCA000000"}).value_or(std::vector<std::string>{}),
            std::vector<std::string>{"0A0B0C0D9000"});
}

TEST_F(RigTest, UidAndBlocksRoundTrip) {
  PutCard(0xCAFE0001);
  EXPECT_EQ(Ok("FFCA000000"), "CAFE00019000");
  Authenticate();
  EXPECT_EQ(Ok("FFD6000510" + kData), "9000");
  EXPECT_EQ(Ok("FFB0000510"), kData + "9000");
  EXPECT_EQ(Ok("FFB0000810"), "6982");
  EXPECT_EQ(Block(5), kData);
  EXPECT_EQ(Ok("FF00400F0401010101"), "9000");
  EXPECT_EQ(rig_.Beeps(), 1);
  // The image survives a save and a load, off the reader.
  const std::string path = rig_.Folder() + "/card.img";
  ASSERT_TRUE(rig_.SaveImage(path)) << rig_.error();
  ASSERT_TRUE(rig_.NewCard(0x1)) << rig_.error();
  EXPECT_EQ(Block(5), kZeros);
  ASSERT_TRUE(rig_.LoadImage(path)) << rig_.error();
  EXPECT_EQ(Block(5), kData);
  EXPECT_EQ(rig_.Inserted(), false);
}

// A card torn away during a write: the write's reply is empty or failed, the
// next command fails, and the card holds the write or not.
TEST_F(RigTest, TearDuringAWrite) {
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "after" : "before");
    PutCard(0x77);
    Authenticate();
    ASSERT_TRUE(rig_.Tear(after ? PcscRig::Tear::After : PcscRig::Tear::Before)) << rig_.error();
    const Reply write = Transmit("FFD6000410" + kData);
    EXPECT_TRUE(write.rc != SCARD_S_SUCCESS || write.hex.size() < 4) << write.hex;
    const Reply next = Transmit("FFB0000410");
    EXPECT_NE(next.rc, SCARD_S_SUCCESS) << next.hex;
    EXPECT_EQ(Block(4), after ? kData : kZeros);
    EXPECT_TRUE(rig_.WaitForCard(false)) << rig_.error();
    SCardDisconnect(card_, SCARD_LEAVE_CARD);
    card_ = 0;
  }
}

TEST_F(RigTest, StallHoldsTheReplyBack) {
  PutCard(0x55);
  const int seen = rig_.ApdusSeen().value_or(-1);
  // A stall forever: the command reached the card and is not answered
  // while the card holds it; taking the card off ends the wait with a failure.
  ASSERT_TRUE(rig_.StallForever()) << rig_.error();
  auto held = std::async(std::launch::async, [this] { return Transmit("FFCA000000"); });
  ASSERT_TRUE(CardHasSeen(seen + 1));
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(rig_.Inserted(), true);
  ASSERT_TRUE(rig_.Remove()) << rig_.error();
  const Reply r = held.get();
  EXPECT_TRUE(r.rc != SCARD_S_SUCCESS || r.hex.size() < 4) << r.hex;
  // A stall of a while: the reply comes, and it is the right one.
  SCardDisconnect(card_, SCARD_LEAVE_CARD);
  card_ = 0;
  ASSERT_TRUE(rig_.WaitForCard(false)) << rig_.error();
  PutCard(0x55);
  ASSERT_TRUE(rig_.Stall(300)) << rig_.error();
  EXPECT_EQ(Ok("FFCA000000"), "000000559000");
  EXPECT_EQ(Ok("FFCA000000"), "000000559000");
}

TEST(PcscRig, TwoRigsAtOnceKeepTheirCards) {
  PcscRig a, b;
  ASSERT_TRUE(a.Start()) << a.error();
  ASSERT_TRUE(b.Start()) << b.error();
  EXPECT_NE(a.SocketPath(), b.SocketPath());
  ASSERT_TRUE(a.NewCard(0xAAAA0001)) << a.error();
  ASSERT_TRUE(b.NewCard(0xBBBB0002)) << b.error();
  ASSERT_TRUE(a.Insert()) << a.error();
  ASSERT_TRUE(a.WaitForCard(true)) << a.error();
  EXPECT_TRUE(b.WaitForCard(false, 0)) << b.error();  // only a's reader has a card
  ASSERT_TRUE(b.Insert()) << b.error();
  ASSERT_TRUE(b.WaitForCard(true)) << b.error();
  const auto ra = a.Transmit({"FFCA000000", "FF82000006FFFFFFFFFFFF", "FF860000050100046000", "FFD6000410" + kData});
  const auto rb = b.Transmit({"FFCA000000"});
  ASSERT_TRUE(ra) << a.error();
  ASSERT_TRUE(rb) << b.error();
  EXPECT_EQ(*ra, (std::vector<std::string>{"AAAA00019000", "9000", "9000", "9000"}));
  EXPECT_EQ(*rb, std::vector<std::string>{"BBBB00029000"});
  EXPECT_EQ(ToHex(a.Image()->data() + 64, 16), kData);
  EXPECT_EQ(ToHex(b.Image()->data() + 64, 16), kZeros);
  ASSERT_TRUE(a.Remove()) << a.error();
  ASSERT_TRUE(a.WaitForCard(false)) << a.error();
  EXPECT_TRUE(b.WaitForCard(true, 0)) << b.error();
}

// Until nothing of the rig in `folder` is left (processes and folder).
bool Vanished(const std::string& folder) {
  return PollUntil([&] { return ProcessesMentioning(folder).empty() && !std::filesystem::exists(folder); }, 10000, 10);
}

TEST(PcscRig, StopLeavesNothing) {
  std::string folder;
  {
    PcscRig rig;
    ASSERT_TRUE(rig.Start()) << rig.error();
    folder = rig.Folder();
    ASSERT_TRUE(rig.NewCard(1) && rig.Insert()) << rig.error();
    // unshare, pcscd and the card program.
    EXPECT_GE(ProcessesMentioning(folder).size(), 3u);
  }
  EXPECT_TRUE(ProcessesMentioning(folder).empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PcscRig, KilledHolderLeavesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    PcscRig rig;
    std::string said = "error " + rig.error();
    if (rig.Start() && rig.NewCard(2) && rig.Insert() && rig.WaitForCard(true)) said = rig.Folder();
    else said = "error " + rig.error();
    said += "\n";
    if (write(fds[1], said.data(), said.size()) < 0) _exit(1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  std::string folder;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') folder += c;
  close(fds[0]);
  ASSERT_EQ(folder.rfind("error", 0), std::string::npos) << folder;
  EXPECT_GE(ProcessesMentioning(folder).size(), 3u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(Vanished(folder)) << ProcessesMentioning(folder).size() << " processes left";
}

// The client library takes the socket's name once; the process's link
// lets one rig follow another.
TEST(PcscRig, RigsFollowEachOtherInOneProcess) {
  const std::string link = PcscRig::ProcessSocketLink();
  for (const uint32_t uid : {0x1111u, 0x2222u}) {
    PcscRig rig;
    ASSERT_TRUE(rig.Start()) << rig.error();
    ASSERT_TRUE(rig.Export()) << rig.error();
    ASSERT_TRUE(rig.NewCard(uid) && rig.Insert() && rig.WaitForCard(true)) << rig.error();
    SCARDCONTEXT ctx;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx), SCARD_S_SUCCESS);
    SCARDHANDLE card;
    DWORD protocol;
    ASSERT_EQ(SCardConnect(ctx, rig.ReaderName().c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol),
              SCARD_S_SUCCESS);
    const Bytes getUid = FromHex("FFCA000000");
    BYTE reply[16];
    DWORD n = sizeof reply;
    ASSERT_EQ(SCardTransmit(card, SCARD_PCI_T1, getUid.data(), 5, nullptr, reply, &n), SCARD_S_SUCCESS);
    EXPECT_EQ(ToHex(reply, n), (uid == 0x1111u ? "00001111" : "00002222") + std::string("9000"));
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(ctx);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// A rig that cannot start says why, and leaves nothing behind.
TEST(PcscRig, StartFailuresSayWhy) {
  struct Case {
    const char* program;
    const char* script;
    const char* says;
  };
  const Case kCases[] = {
      {"unshare", "echo 'unshare: unshare failed: Operation not permitted' >&2; exit 1",
       "unshare refused (are user or pid namespaces forbidden here?)"},
      {"pcscd", "echo 'pcscd: no can do' >&2; exit 1", "the rig ended at once (status 1)"},
      // A pcscd that hangs without ever serving: the sleep is the input.
      {"pcscd", "exec sleep 30", "pcscd did not start in time"},
  };
  const char* oldPath = std::getenv("PATH");
  const std::string path = oldPath ? oldPath : "/usr/bin:/bin";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    TempDir bin;
    const auto fake = bin / c.program;
    WriteFile(fake, std::string("#!/bin/sh\n") + c.script + "\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    setenv("PATH", (bin.str() + ":" + path).c_str(), 1);
    PcscRig rig;
    const bool started = rig.Start(1500);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(started);
    EXPECT_NE(rig.error().find(c.says), std::string::npos) << rig.error();
    if (std::string(c.script).find("no can do") != std::string::npos) {
      EXPECT_NE(rig.error().find("no can do"), std::string::npos) << rig.error();  // pcscd's own words
    }
    EXPECT_TRUE(rig.Folder().empty());
    EXPECT_FALSE(rig.Running());
  }
}

TEST(PcscRig, StopsCleanlyBeforeStart) {
  PcscRig rig;
  rig.Stop();
  EXPECT_FALSE(rig.Running());
  EXPECT_FALSE(rig.WaitForCard(true, 10));
  EXPECT_EQ(rig.Command("status"), "");
}

}  // namespace
}  // namespace varnok::test

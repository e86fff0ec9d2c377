// varnok-vcard against a stand-in for the reader driver: the test listens
// where the driver would and speaks its framing, so every byte on the link
// is the test's to choose (garbage included).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using varnok::test::FromHex;
using varnok::test::PollUntil;
using varnok::test::ReadFile;
using varnok::test::TempDir;
using varnok::test::ToHex;
using varnok::test::WriteFile;

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

class VcardProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listen_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    control_ = (dir_ / "c.sock").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(VARNOK_VCARD_PROGRAM, "varnok-vcard", "--control", control_.c_str(), "--port", port.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    PollUntil([&] { return !Ctl("status").empty(); }, 2500, 5);
    ASSERT_EQ(Ctl("status"), "ok removed uid none apdus 0");
  }

  void TearDown() override {
    if (link_ >= 0) ::close(link_);
    if (ctl_ >= 0) ::close(ctl_);
    ::close(listen_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // One control line and its reply; empty when the program cannot be reached.
  std::string Ctl(const std::string& line) {
    if (ctl_ < 0) {
      ctl_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, control_.c_str(), sizeof addr.sun_path - 1);
      if (::connect(ctl_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(ctl_);
        ctl_ = -1;
        return {};
      }
    }
    const std::string out = line + "\n";
    if (::send(ctl_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return Drop();
    std::string reply;
    char c;
    while (Readable(ctl_, 5000) && ::read(ctl_, &c, 1) == 1) {
      if (c == '\n') return reply;
      reply += c;
    }
    return Drop();
  }
  std::string Drop() {
    ::close(ctl_);
    ctl_ = -1;
    return {};
  }

  // Puts the card on the stand-in reader: the program connects to us.
  void Insert() {
    ASSERT_EQ(Ctl("insert"), "ok inserted");
    link_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(link_, 0);
  }

  void SendRaw(const Bytes& bytes) { ASSERT_EQ(::send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  void Send(const Bytes& payload) {
    Bytes frame = {static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    SendRaw(frame);
  }
  // The next message from the card, or "closed" / "silent".
  std::string Receive(int ms = 5000) {
    Bytes got;
    while (got.size() < 2 || got.size() < 2u + (got[0] << 8 | got[1])) {
      if (!Readable(link_, ms)) return "silent";
      uint8_t c;
      if (::read(link_, &c, 1) != 1) return "closed";
      got.push_back(c);
    }
    return ToHex(Bytes(got.begin() + 2, got.end()));
  }
  std::string Exchange(const std::string& apduHex) {
    Send(FromHex(apduHex));
    return Receive();
  }

  // Transport key A into slot 0, then sector 1.
  void Authenticate() {
    EXPECT_EQ(Exchange("FF82000006FFFFFFFFFFFF"), "9000");
    EXPECT_EQ(Exchange("FF860000050100046000"), "9000");
  }

  TempDir dir_;
  std::string control_;
  int listen_ = -1, link_ = -1, ctl_ = -1;
  pid_t pid_ = -1;
};

const std::string kData = "00112233445566778899AABBCCDDEEFF";

TEST_F(VcardProgram, AnswersControlsAndCommandsOnTheLink) {
  ASSERT_EQ(Ctl("new 0a0b0c0d"), "ok new uid 0A0B0C0D");
  Insert();
  Send({0x01});  // power on: no answer
  Send({0x04});  // the ATR
  EXPECT_EQ(Receive(), "3B8F8001804F0CA000000306030001000000006A");
  EXPECT_EQ(Exchange("FFCA000000"), "0A0B0C0D9000");
  EXPECT_EQ(Ctl("status"), "ok inserted uid 0A0B0C0D apdus 1");
  EXPECT_EQ(Ctl("beeps"), "ok 0");
  EXPECT_EQ(Exchange("FF00400F0401010201"), "9000");
  EXPECT_EQ(Ctl("beeps"), "ok 2");
  Send({0x02});  // reset: the authentication is gone
  EXPECT_EQ(Exchange("FF82000006FFFFFFFFFFFF"), "9000");
  EXPECT_EQ(Exchange("FFB0000410"), "6982");
  EXPECT_EQ(Ctl("remove"), "ok removed");
  EXPECT_EQ(Receive(), "closed");
  EXPECT_EQ(Ctl("status"), "ok removed uid 0A0B0C0D apdus 4");
}

TEST_F(VcardProgram, SurvivesGarbageFromTheDriver) {
  ASSERT_EQ(Ctl("new 1"), "ok new uid 00000001");
  Insert();
  Send({});                  // an empty message
  Send({0x07});              // an unknown control
  Send({0xFF});              // another
  Send(Bytes(300, 0xAB));    // not a storage-card command
  EXPECT_EQ(Receive(), "6E00");
  Send(Bytes(65535, 0xFF));  // the largest message there can be
  EXPECT_EQ(Receive(), "6D00");
  SendRaw({0x00, 0x05, 0xFF, 0xCA, 0x00});  // half a message: nothing yet
  EXPECT_EQ(Receive(100), "silent");
  SendRaw({0x00, 0x00});  // ... completed
  EXPECT_EQ(Receive(), "00000001" "9000");
  SendRaw({0x40, 0x00, 0x01, 0x02});  // a long message, cut off by the driver's end
  ::shutdown(link_, SHUT_WR);
  EXPECT_EQ(Receive(), "closed");
  PollUntil([&] { return Ctl("status").rfind("ok removed", 0) == 0; }, 1000, 5);
  EXPECT_EQ(Ctl("status"), "ok removed uid 00000001 apdus 3");
  ::close(link_);
  link_ = -1;
  Insert();  // back on the reader
  EXPECT_EQ(Exchange("FFCA000000"), "000000019000");
}

TEST_F(VcardProgram, RefusesBadControlLines) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "error empty command"},
      {"frobnicate", "error unknown command frobnicate"},
      {"new", "error usage: new <uid, up to 8 hex digits> [1k|4k]"},
      {"new XYZ", "error usage: new <uid, up to 8 hex digits> [1k|4k]"},
      {"new 123456789", "error usage: new <uid, up to 8 hex digits> [1k|4k]"},
      {"new 1 2k", "error usage: new <uid, up to 8 hex digits> [1k|4k]"},
      {"insert", "error no card in hand (new or load one first)"},
      {"image", "error no card in hand"},
      {"save " + (dir_ / "x").string(), "error no card in hand"},
      {"stall -1", "error usage: stall <ms>|forever"},
      {"stall 99999999999", "error usage: stall <ms>|forever"},
      {"tear sideways", "error usage: tear before|after"},
      {"remove now", "error remove takes no argument"},
      {std::string("\x01\xff\x80", 3), "error unknown command"},
  };
  for (const auto& [line, reply] : kCases) EXPECT_EQ(Ctl(line), reply) << line;
  WriteFile(dir_ / "short.img", std::string(1000, '\0'));
  EXPECT_EQ(Ctl("load " + (dir_ / "short.img").string()),
            "error not a card image (1024 or 4096 bytes): " + (dir_ / "short.img").string());
  EXPECT_EQ(Ctl("load " + (dir_ / "none.img").string()).rfind("error cannot open ", 0), 0u);
  // A line that never ends is refused and its connection dropped; the
  // program serves the next one.
  const std::string endless(20000, 'x');
  ::send(ctl_, endless.data(), endless.size(), MSG_NOSIGNAL);
  std::string got;
  char c;
  while (Readable(ctl_, 5000) && ::read(ctl_, &c, 1) == 1 && c != '\n') got += c;
  EXPECT_EQ(got, "error line too long");
  Drop();
  EXPECT_EQ(Ctl("status"), "ok removed uid none apdus 0");
}

TEST_F(VcardProgram, SavesAndLoadsImages) {
  ASSERT_EQ(Ctl("new 11223344 4k"), "ok new uid 11223344");
  Insert();
  Authenticate();
  EXPECT_EQ(Exchange("FFD6000410" + kData), "9000");
  const std::string path = (dir_ / "card with spaces.img").string();
  ASSERT_EQ(Ctl("save " + path), "ok saved 4096");
  const std::string image = ReadFile(path);
  ASSERT_EQ(image.size(), 4096u);
  EXPECT_EQ(ToHex(Bytes(image.begin() + 64, image.begin() + 80)), kData);
  EXPECT_EQ(Ctl("image").substr(3), ToHex(Bytes(image.begin(), image.end())));
  // Loading takes the card in hand: off the reader.
  EXPECT_EQ(Ctl("load " + path), "ok loaded uid 11223344");
  EXPECT_EQ(Receive(), "closed");
  EXPECT_EQ(Ctl("status"), "ok removed uid 11223344 apdus 3");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.path().extension() != ".sock";
  EXPECT_EQ(files, 1);
}

TEST_F(VcardProgram, TearsTheLinkOnTheNextWrite) {
  for (const std::string at : {"before", "after"}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(Ctl("new 5"), "ok new uid 00000005");
    Insert();
    Authenticate();
    ASSERT_EQ(Ctl("tear " + at), "ok tear " + at);
    EXPECT_EQ(Exchange("FFB0000410"), "00000000000000000000000000000000" "9000");  // reads pass
    EXPECT_EQ(Exchange("FFD6000410" + kData), "closed");
    const std::string block4 = Ctl("image").substr(3 + 128, 32);
    EXPECT_EQ(block4, at == "after" ? kData : std::string(32, '0'));
    EXPECT_EQ(Ctl("status").rfind("ok removed", 0), 0u);
    ::close(link_);
    link_ = -1;
    // Only the next write: back on the reader, writes work.
    Insert();
    Authenticate();
    EXPECT_EQ(Exchange("FFD6000510" + kData), "9000");
    ::close(link_);
    link_ = -1;
  }
}

TEST_F(VcardProgram, StallsTheNextReply) {
  ASSERT_EQ(Ctl("new 6"), "ok new uid 00000006");
  Insert();
  ASSERT_EQ(Ctl("stall 1000"), "ok stall 1000");
  Send(FromHex("FFCA000000"));
  EXPECT_EQ(Receive(20), "silent");
  EXPECT_EQ(Ctl("status"), "ok inserted uid 00000006 apdus 1");  // the program serves controls meanwhile
  EXPECT_EQ(Receive(), "000000069000");
  EXPECT_EQ(Exchange("FFCA000000"), "000000069000");  // only the next one
  // A stall forever: the command is never answered nor carried out.
  Authenticate();
  ASSERT_EQ(Ctl("stall forever"), "ok stall forever");
  Send(FromHex("FFD6000410" + kData));
  EXPECT_EQ(Receive(300), "silent");
  EXPECT_EQ(Ctl("remove"), "ok removed");
  EXPECT_EQ(Receive(), "closed");
  EXPECT_EQ(Ctl("image").substr(3 + 128, 32), std::string(32, '0'));
}

}  // namespace

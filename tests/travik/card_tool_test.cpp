#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "card/card_file.h"
#include "reader_fixture.h"
#include "support/hand_at_reader.h"

namespace varnok::test {
namespace {

struct ToolRun {
  int exit = -1;
  std::string out, err;
};

class CardTool : public ReaderWorld {
 protected:
  // In a child: becomes the tool.
  [[noreturn]] static void ExecTool(std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string tool = VARNOK_CARD_TOOL;
    argv.push_back(tool.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ToolRun Tool(std::vector<std::string> args) {
    const auto outPath = tmp_ / "tool.out", errPath = tmp_ / "tool.err";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      ExecTool(args);
    }
    ToolRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }
  // The tool started in the background, its errors on a pipe.
  struct Running {
    pid_t pid = -1;
    int err = -1;
    std::string said;
    // Reads what the tool says until `text` appears or `ms` have passed.
    bool Says(const std::string& text, int ms = 5000) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      char buf[512];
      while (said.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        pollfd p{err, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t n = ::read(err, buf, sizeof buf);
        if (n <= 0) return false;
        said.append(buf, static_cast<std::size_t>(n));
      }
      return true;
    }
    int Wait() {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(err);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  };
  Running Start(std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 2);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      ExecTool(args);
    }
    ::close(fds[1]);
    return Running{pid, fds[0], {}};
  }
  static std::string Sample(const std::string& name) { return std::string(CARD_SAMPLES_DIR) + "/" + name; }
  travik::Card OnReader(int n = 0) {
    auto r = travik::ParseCard(CardText(n));
    EXPECT_TRUE(r.ok) << r.error;
    return r.card;
  }
};

TEST_F(CardTool, PutShowRemove) {
  ToolRun r = Tool({"put", "--reader", "0", "--from", Sample("1001-normal.card")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("0x1A2B1001"), std::string::npos) << r.out;
  const travik::Card c = OnReader();
  EXPECT_EQ(c.customer, 1001);
  EXPECT_EQ(c.name, "张三");

  r = Tool({"show", "--reader=0"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("name=张三"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("account purse: 100.00 yuan, used 3 times"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("subsidy purse: 50.00 yuan, used 1 times"), std::string::npos) << r.out;

  // The library reads what the tool put.
  uint32_t serial = 0;
  EXPECT_EQ(OpenAndFind(&serial), 1);
  EXPECT_EQ(serial, 0x1A2B1001u);
  CardBuffers b;
  ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
  EXPECT_EQ(b.info.CustomerId, 1001);
  uint32_t tac = 0, no = 0;
  ASSERT_EQ(WriteAccountInfo(150, b.text.CardAsn, "2026-12-22 10:00:00", &tac, &no, 0), 0);
  r = Tool({"show", "--reader", "0"});
  EXPECT_NE(r.out.find("account purse: 98.50 yuan, used 4 times"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("last SAM trade number of this reader: 1"), std::string::npos) << r.out;

  r = Tool({"remove", "--reader", "0"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(CardFile()));
  EXPECT_LE(FindCard(&serial), 0);
  r = Tool({"show", "--reader", "0"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("no card on reader 0"), std::string::npos) << r.err;
}

TEST_F(CardTool, FieldsOnTheCommandLineOverrideTheFile) {
  ToolRun r = Tool({"put", "--reader", "0", "--serial", "77", "--name", "李四", "--customer=1002", "--account", "300"});
  ASSERT_EQ(r.exit, 0) << r.err;
  travik::Card c = OnReader();
  EXPECT_EQ(c.serial, 77u);
  EXPECT_EQ(c.name, "李四");
  EXPECT_EQ(c.customer, 1002);
  EXPECT_EQ(c.account, 300);
  EXPECT_EQ(c.status, 241);

  r = Tool({"put", "--reader", "0", "--from", Sample("1001-normal.card"), "--status", "242", "--failure", "坏卡"});
  ASSERT_EQ(r.exit, 0) << r.err;
  c = OnReader();
  EXPECT_EQ(c.customer, 1001);
  EXPECT_EQ(c.status, 242);
  EXPECT_EQ(c.failure.value_or(""), "坏卡");
}

TEST_F(CardTool, TheReaderComesFromTheSettingsWhenNotGiven) {
  std::filesystem::create_directories(Reader(4));
  WriteFile(std::filesystem::path(system_) / "ZaviVU.Ini", "[AUTOINPUT]\nIDXComm=4\n");
  ToolRun r = Tool({"put", "--serial", "4"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(OnReader(4).serial, 4u);
  EXPECT_FALSE(std::filesystem::exists(CardFile(0)));
  // --dir names another base.
  r = Tool({"plug", "--reader", "2", "--dir", (tmp_ / "other").string()});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "other" / "2"));
}

TEST_F(CardTool, PlugAndUnplugKeepTheReadersCounter) {
  ToolRun r = Tool({"plug", "--reader", "5"});
  ASSERT_EQ(r.exit, 0) << r.err;
  ASSERT_TRUE(std::filesystem::is_directory(Reader(5)));
  WriteFile(Reader(5) / "samtrade", "9\n");
  EXPECT_EQ(Tool({"plug", "--reader", "5"}).exit, 0);  // already in
  r = Tool({"unplug", "--reader", "5"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Reader(5)));
  EXPECT_EQ(Tool({"unplug", "--reader", "5"}).exit, 1);
  EXPECT_EQ(Tool({"put", "--reader", "5", "--serial", "1"}).exit, 1);
  ASSERT_EQ(Tool({"plug", "--reader", "5"}).exit, 0);
  EXPECT_EQ(ReadFile(Reader(5) / "samtrade"), "9\n");
}

TEST_F(CardTool, EverySampleIsACardOfTheDemo) {
  struct Expect {
    const char* file;
    int32_t customer, cardNo;
    const char* name;
    const char* outId;
    int32_t status, kind;
  };
  const Expect demo[] = {
      {"1001-normal.card", 1001, 2001, "张三", "S1001", 241, 0},
      {"1002-db-lost.card", 1002, 2002, "李四", "S1002", 241, 0},
      {"1003-card-lost.card", 1003, 2003, "王五", "S1003", 242, 0},
      {"1004-expired.card", 1004, 2004, "赵六", "S1004", 241, 0},
      {"1005-unknown.card", 1005, 2005, "钱七", "S1005", 241, 0},
      {"no-identity.card", 1001, 2101, "张三", "S1001", 241, 1},
      {"cpu-card.card", 1001, 2001, "张三", "S1001", 241, 2},
  };
  for (const Expect& e : demo) {
    SCOPED_TRACE(e.file);
    ASSERT_EQ(Tool({"put", "--reader", "0", "--from", Sample(e.file)}).exit, 0);
    ASSERT_GE(OpenAndFind(), 1);
    CardBuffers b;
    ASSERT_EQ(ReadAllCustomerInfo(&b.info), 0) << b.Failure();
    EXPECT_EQ(b.info.CustomerId, e.customer);
    EXPECT_EQ(b.info.CardNo, e.cardNo);
    EXPECT_EQ(b.info.CardStatus, e.status);
    EXPECT_EQ(b.info.CardKind, e.kind);
    EXPECT_EQ(Utf8(b.text.Name), e.name);
    EXPECT_EQ(std::string(b.text.OutId), e.outId);
  }
  struct Failing {
    const char* file;
    const char* failure;
  };
  for (const Failing f : {Failing{"failing-read.card", "读卡失败,请重新放卡"}, Failing{"other-system.card", "系统号不符"}}) {
    SCOPED_TRACE(f.file);
    ASSERT_EQ(Tool({"put", "--reader", "0", "--from", Sample(f.file)}).exit, 0);
    ASSERT_GE(OpenAndFind(), 1);
    CardBuffers b;
    EXPECT_NE(ReadAllCustomerInfo(&b.info), 0);
    EXPECT_NE(b.Failure().find(f.failure), std::string::npos) << b.Failure();
  }
  // The malformed sample goes on only as it is, and then reads as malformed.
  EXPECT_EQ(Tool({"put", "--reader", "0", "--from", Sample("malformed.card")}).exit, 1);
  ASSERT_EQ(Tool({"put", "--reader", "0", "--from", Sample("malformed.card"), "--raw"}).exit, 0);
  EXPECT_EQ(CardText(), ReadFile(Sample("malformed.card")));
  EXPECT_EQ(Tool({"show", "--reader", "0"}).exit, 1);
  ASSERT_GE(OpenAndFind(), 1);
  CardBuffers b;
  EXPECT_NE(ReadAllCustomerInfo(&b.info), 0);
  EXPECT_NE(b.Failure().find("卡数据错误"), std::string::npos) << b.Failure();
}

struct BadUse {
  const char* what;
  std::vector<std::string> args;
  int exit;
  std::string message;
  friend void PrintTo(const BadUse& c, std::ostream* os) { *os << c.what; }
};

class CardToolBadInput : public CardTool, public ::testing::WithParamInterface<BadUse> {};

TEST_P(CardToolBadInput, FailsClearlyAndLeavesTheCardAlone) {
  const std::string card = "# mine\nserial=0x31\nname=张三\n";
  PutCard(card);
  WriteFile(tmp_ / "bad.card", "serial=1\nnosuchfield=1\n");
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args)
    if (a == "@bad") a = (tmp_ / "bad.card").string();
  const ToolRun r = Tool(args);
  EXPECT_EQ(r.exit, GetParam().exit) << r.out << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(CardText(), card);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Reader(0)), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardToolBadInput,
    ::testing::Values(
        BadUse{"no_command", {}, 2, "no command"},
        BadUse{"unknown_command", {"wipe", "--reader", "0"}, 2, "unknown command 'wipe'"},
        BadUse{"unknown_option", {"put", "--reader", "0", "--colour", "blue"}, 2, "unknown option --colour"},
        BadUse{"stray_argument", {"show", "0"}, 2, "unexpected argument '0'"},
        BadUse{"reader_not_a_number", {"show", "--reader", "x1"}, 2, "--reader needs a reader number"},
        BadUse{"reader_negative", {"show", "--reader", "-1"}, 2, "--reader needs a reader number"},
        BadUse{"missing_value", {"put", "--reader", "0", "--name"}, 2, "--name needs a value"},
        BadUse{"bad_number", {"put", "--reader", "0", "--serial", "1", "--account", "1.5"}, 2, "account 不是整数"},
        BadUse{"out_of_range", {"put", "--reader", "0", "--serial", "0"}, 2, "serial 超出范围"},
        BadUse{"no_serial", {"put", "--reader", "0", "--name", "王五"}, 2, "--serial"},
        // A line break in a value would add lines of its own to the card file.
        BadUse{"line_break_in_a_text",
               {"put", "--reader", "0", "--serial", "1", "--name", "王五\nfailure=坏卡"}, 2, "换行"},
        BadUse{"line_break_in_the_key", {"put", "--reader", "0", "--serial", "1", "--cardkey", "K\nsysid=7"}, 2,
               "换行"},
        BadUse{"nothing_to_put", {"put", "--reader", "0"}, 2, "--from FILE or fields"},
        BadUse{"raw_with_fields", {"put", "--reader", "0", "--from", "@bad", "--raw", "--serial", "2"}, 2, "--raw"},
        BadUse{"fields_for_show", {"show", "--reader", "0", "--serial", "2"}, 2, "takes only"},
        BadUse{"missing_file", {"put", "--reader", "0", "--from", "/nonexistent/x.card"}, 1, "cannot read"},
        BadUse{"malformed_file", {"put", "--reader", "0", "--from", "@bad"}, 1, "未知字段 nosuchfield"},
        BadUse{"unplugged_reader", {"put", "--reader", "9", "--serial", "1"}, 1, "reader 9 is not plugged in"},
        // A card past the size the reader reads would replace a good card with one no read takes.
        BadUse{"name_too_large", {"put", "--reader", "0", "--serial", "1", "--name", std::string(100 * 1024, 'n')}, 1,
               "more than the 65536 the reader reads; reader 0 is unchanged"},
        BadUse{"fields_too_large_together",
               {"put", "--reader", "0", "--serial", "1", "--name", std::string(30000, 'n'), "--outid",
                std::string(30000, 'o'), "--barcode", std::string(6000, 'b')},
               1, "bytes, more than the 65536"},
        BadUse{"remove_from_unplugged", {"remove", "--reader", "9"}, 1, "not plugged in"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CardTool, APutNeverLosesItsFileToTheProgramOpeningTheReader) {
  // The program opens the reader (and sweeps leftovers) while the operator
  // puts cards: every put lands.
  std::atomic<bool> stop{false};
  std::thread opener([&] {
    while (!stop) RWD_Open();
  });
  int failed = 0;
  std::string lastError;
  for (int i = 1; i <= 60; ++i) {
    const ToolRun r = Tool({"put", "--reader", "0", "--serial", std::to_string(i), "--name", std::string(4000, 'n')});
    if (r.exit != 0) {
      ++failed;
      lastError = r.err;
    }
  }
  stop = true;
  opener.join();
  EXPECT_EQ(failed, 0) << lastError;
  EXPECT_EQ(OnReader().serial, 60u);
}

// While a debit replaces the card (the reader's lock held, here by the
// test), the tool's put, remove and unplug wait, and then do their work.
TEST_F(CardTool, WritesWaitWhileADebitReplacesTheCard) {
  const std::string put = "serial=0x77\nname=李四\n";
  WriteFile(tmp_ / "put.card", put);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool cardAfter;  // a card on reader 0 afterwards
    bool plugged;    // reader 0 plugged in afterwards
  } cases[] = {
      {"put", {"put", "--reader", "0", "--from", (tmp_ / "put.card").string()}, true, true},
      {"remove", {"remove", "--reader", "0"}, false, true},
      {"unplug", {"unplug", "--reader", "0"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(Reader(0));
    PutCard("serial=0x66\n");
    HandAtReader debit(Reader(0));
    ASSERT_TRUE(debit.ok());
    Running tool = Start(c.args);
    const bool waited = tool.Says("reader 0 is busy");
    EXPECT_TRUE(waited) << tool.said;
    if (waited) {
      EXPECT_EQ(CardText(), "serial=0x66\n") << "the tool did not wait for the lock";
    }
    debit.LetGo();
    EXPECT_EQ(tool.Wait(), 0) << tool.said;
    EXPECT_EQ(std::filesystem::is_directory(Reader(0)), c.plugged);
    if (c.plugged) {
      EXPECT_EQ(std::filesystem::exists(CardFile()), c.cardAfter);
    }
    if (c.cardAfter) {
      EXPECT_EQ(OnReader().serial, 0x77u);
    }
    if (!c.plugged) std::filesystem::rename(Reader(0).string() + ".unplugged", Reader(0));
  }
}

// The tool exchanges or takes off the card just as a debit is about to
// replace it: one of the two comes first, never both at once. The card the
// tool put stays as it put it; a debit that came second says the card has
// gone.
TEST_F(CardTool, ACardChangedByTheToolDuringADebitIsNeverOverwritten) {
  WriteFile(tmp_ / "other.card", "serial=0x1A2B1002\nasn=3100000000002002\naccount=500\n");
  const std::string card = "serial=0x1A2B1001\nasn=3100000000002001\naccount=10000\naccount_count=3\n";
  for (const char* command : {"put", "remove"}) {
    SCOPED_TRACE(command);
    PutCard(card);
    ASSERT_EQ(OpenAndFind(), 1);
    int32_t rc = -1;
    uint32_t tac = 0, no = 0;
    HandAtReader hand(Reader(0));
    ASSERT_TRUE(hand.ok());
    std::thread debit([&] { rc = WriteAccountInfo(100, "3100000000002001", "2026-12-22 10:00:00", &tac, &no, 0); });
    const bool written = hand.WaitForTheWrite();
    Running tool = Start(std::string(command) == "put"
                             ? std::vector<std::string>{"put", "--reader", "0", "--from", (tmp_ / "other.card").string()}
                             : std::vector<std::string>{"remove", "--reader", "0"});
    const bool waited = tool.Says("reader 0 is busy");
    hand.LetGo();
    debit.join();
    const int exit = tool.Wait();
    ASSERT_TRUE(written);
    EXPECT_TRUE(waited) << tool.said;
    EXPECT_EQ(exit, 0) << tool.said;
    EXPECT_TRUE(rc == 0 || rc == 2) << rc;
    if (std::string(command) == "put") {
      const travik::Card c = OnReader();
      EXPECT_EQ(c.serial, 0x1A2B1002u);
      EXPECT_EQ(c.account, 500);
      EXPECT_EQ(c.accountCount, 0);
    } else {
      EXPECT_FALSE(std::filesystem::exists(CardFile()));
    }
    for (const auto& e : std::filesystem::directory_iterator(Reader(0))) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "card" || name == "samtrade") << name << " was left in the reader folder";
    }
  }
}

TEST_F(CardTool, HelpNamesWhereTheReadersAre) {
  const ToolRun r = Tool({"help"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("VARNOK_READER_DIR"), std::string::npos);
  EXPECT_NE(r.out.find("ReaderDir"), std::string::npos);
  EXPECT_NE(r.out.find("IDXComm"), std::string::npos);
}

}  // namespace
}  // namespace varnok::test

namespace varnok::test {
namespace {

// Without any pcscd: the usage errors and the refusals come before the reader
// is asked, and a missing service is a plain failure.
TEST_F(CardTool, PcscCommandsRefuseWhatAClassicCardCannotHold) {
  setenv("PCSCLITE_CSOCK_NAME", (tmp_ / "no-pcscd.comm").c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  } cases[] = {
      {{"remove", "--pcsc"}, 2, "virtual readers only"},
      {{"put", "--pcsc", "--from", Sample("1001-normal.card"), "--raw"}, 2, "--raw"},
      {{"put", "--pcsc", "--reader", "0", "--serial", "5"}, 2, "--pcsc takes no --reader"},
      {{"put", "--pcsc"}, 2, "needs --from FILE or fields"},
      {{"show", "--pcsc", "--name", "x"}, 2, "show takes only"},
      {{"put", "--pcsc", "--from", Sample("cpu-card.card")}, 1, "type 1"},
      {{"put", "--pcsc", "--from", Sample("failing-read.card")}, 1, "failure text"},
      {{"put", "--pcsc", "--serial", "5", "--kind", "256"}, 1, "kind must be 0..255"},
      {{"put", "--pcsc", "--serial", "5", "--account_count", "65536"}, 1, "above 65535"},
      {{"put", "--pcsc", "--serial", "5", "--subsidy_count", "70000"}, 1, "above 65535"},
      {{"put", "--pcsc", "--from", Sample("1001-normal.card")}, 1, "cannot open the PC/SC reader 0"},
      {{"show", "--pcsc", "ACS"}, 1, "cannot open the PC/SC reader \"ACS\""},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = Tool(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(r.exit, c.exit) << c.args[0] << " " << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  unsetenv("PCSCLITE_CSOCK_NAME");
}

}  // namespace
}  // namespace varnok::test

// Replacing a card file only while it is the one that was read, with a hand
// that does not take the reader's lock coming in at each moment of the
// replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "card/card_file.h"
#include "card/whole_file.h"
#include "card/guarded_write.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;
using travik::ReplaceOutcome;

struct Moment {
  const char* what;
  friend void PrintTo(const Moment& c, std::ostream* os) { *os << c.what; }
  bool beforeTheCheck;  // the hand comes before the check; else between the check and the exchange
  enum { TakeOff, LayAnother, Rewrite, None } hand;
  ReplaceOutcome outcome;
};

class GuardedWrite : public ::testing::TestWithParam<Moment> {};

TEST_P(GuardedWrite, LandsOnlyOnTheFileThatWasRead) {
  const Moment& m = GetParam();
  TempDir dir;
  const fs::path card = dir / "card", away = dir.path().parent_path() / (dir.path().filename().string() + ".away");
  const std::string read = "serial=1\naccount=100\n", other = "serial=2\naccount=5\n", debited = "serial=1\naccount=99\n";
  WriteFile(card, read);
  std::string bytes, error;
  travik::FileIdentity was;
  ASSERT_TRUE(travik::ReadWholeFile(card.string(), bytes, error, nullptr, travik::kCardFileMaxBytes, &was));
  auto hand = [&] {
    switch (m.hand) {
      case Moment::TakeOff:
        fs::rename(card, away);
        break;
      case Moment::LayAnother:
        WriteFile(dir / "incoming", other);
        fs::rename(dir / "incoming", card);
        break;
      case Moment::Rewrite:
        WriteFile(card, other);
        break;
      case Moment::None:
        break;
    }
  };
  if (m.beforeTheCheck) hand();
  const ReplaceOutcome outcome =
      travik::ReplaceIfUnchanged(card.string(), was, bytes, debited, error, m.beforeTheCheck ? std::function<void()>() : hand);
  EXPECT_EQ(outcome, m.outcome) << error;
  switch (m.hand) {
    case Moment::TakeOff:
      EXPECT_FALSE(fs::exists(card));
      EXPECT_EQ(ReadFile(away), read);
      break;
    case Moment::LayAnother:
    case Moment::Rewrite:
      EXPECT_EQ(ReadFile(card), other);
      break;
    case Moment::None:
      EXPECT_EQ(ReadFile(card), debited);
      break;
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, m.hand == Moment::TakeOff ? std::set<std::string>{} : std::set<std::string>{"card"});
  fs::remove(away);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuardedWrite,
    ::testing::Values(Moment{"untouched", false, Moment::None, ReplaceOutcome::Replaced},
                      Moment{"taken_off_before_the_check", true, Moment::TakeOff, ReplaceOutcome::Gone},
                      Moment{"taken_off_at_the_exchange", false, Moment::TakeOff, ReplaceOutcome::Gone},
                      Moment{"another_laid_on_before_the_check", true, Moment::LayAnother, ReplaceOutcome::Exchanged},
                      Moment{"another_laid_on_at_the_exchange", false, Moment::LayAnother, ReplaceOutcome::Exchanged},
                      Moment{"rewritten_before_the_check", true, Moment::Rewrite, ReplaceOutcome::Exchanged},
                      Moment{"rewritten_at_the_exchange", false, Moment::Rewrite, ReplaceOutcome::Exchanged}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace varnok::test

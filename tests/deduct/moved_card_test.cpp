// The card taken off the virtual reader, or another one put on, at the moment
// the dialog's debit writes it: nothing is taken, no row is stored, and the
// operator is told the write failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "deduct_fixture.h"
#include "support/hand_at_reader.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;
using deduct::DeductBoxIcon;
using deduct::JournalState;

class MovedCardTest : public DeductTest {};
INSTANTIATE_TEST_SUITE_P(Db, MovedCardTest, ::testing::Values(Backend::Sqlite), BackendParamName);

TEST_P(MovedCardTest, ACardMovedAsItIsWrittenIsNotDebited) {
  const fs::path reader = home_ / "readers" / "0";
  const fs::path away = home_ / "taken-off.card";
  const std::string other = CardFileText({{"serial", "0x1A2B9999"}, {"subsidy", "5000"}});
  struct Case {
    const char* what;
    std::function<void()> move;
    bool otherOnReader;
  } cases[] = {
      {"taken off", [&] { fs::rename(reader / "card", away); }, false},
      {"another card put on",
       [&] {
         fs::rename(reader / "card", away);
         WriteFile(reader / "card", other);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    fs::remove(away);
    PlaceCard();
    const std::string card = ReadFile(reader / "card");
    ASSERT_TRUE(Read());
    Dialog().show();
    HandAtReader hand(reader);
    ASSERT_TRUE(hand.ok());
    bool seen = false;
    std::thread moving([&] {
      seen = hand.WaitForTheWrite();
      if (seen) c.move();
      hand.LetGo();
    });
    Debit("2");  // from the subsidy purse alone
    moving.join();
    ASSERT_TRUE(seen) << "the dialog wrote nothing";
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), (Box{deduct::kBoxWriteFailed, DeductBoxIcon::Stop}));
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(ReadFile(away), card) << "the card taken off lost money";
    if (c.otherOnReader) {
      EXPECT_EQ(ReadFile(reader / "card"), other);
    } else {
      EXPECT_FALSE(fs::exists(reader / "card")) << "a debited copy appeared on the reader";
    }
    EXPECT_EQ(RowCount(), 0);
    EXPECT_TRUE(journal_.Entries({JournalState::Pending, JournalState::Started}).empty());
  }
}

}  // namespace
}  // namespace varnok::test

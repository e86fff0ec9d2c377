// The running program on a private X server verifies cards against the
// SQLite demo database and types the database's identifier.
#include <gtest/gtest.h>

#include <QDate>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "e2e/desktop.h"
#include "seed.h"

namespace varnok::e2e {
namespace {

constexpr int kTypedWithinMs = 20000;
constexpr int kSeveralPollsMs = 4000;

struct SchemaCase {
  const char* name;
  const char* dbConfirm;
};

void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

class VerifyE2eTest : public ::testing::TestWithParam<SchemaCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start()) << desk.error();
    dbFile = desk.SystemDir() + "/identity.db";
    QString error;
    ASSERT_TRUE(seed::CreateSqliteFile(QString::fromStdString(dbFile), true, QDate::currentDate(), &error))
        << error.toStdString();
  }

  void StartVisit() {
    std::string user, password;
    config::ScrambleText("demo", user);
    config::ScrambleText("demo", password);
    desk.WriteIni({{"AUTOINPUT",
                    {{"AutoStartInput", "1"},
                     {"TimeSpan", "500"},
                     {"IDType", "0"},  // the identity-card number: the database's differs from the card's
                     {"IDXComm", "0"},
                     {"SHOW", "true"},
                     {"DisplayPhoto", "1"},
                     {"DBConfirm", GetParam().dbConfirm},
                     {"DBServerName", dbFile},
                     {"Database", "demo"},
                     {"DBUSER", user},
                     {"DBPWD", password}}},
                   {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}, {"DBProvider", "SQLite"}}}});
    ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
    ASSERT_TRUE(desk.FocusTarget());
  }

  Desktop desk;
  std::string dbFile;
};

TEST_P(VerifyE2eTest, TypesTheDatabasesIdentifierAndRefusesWhatTheDatabaseRefuses) {
  StartVisit();
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "11010119900101100X"; }, kTypedWithinMs))
      << "typed: \"" << desk.Typed() << "\"; see " << desk.LogPath("varnok");
  // The photo came from the database into the cache.
  EXPECT_TRUE(test::PollUntil([&] { return std::filesystem::exists(desk.WorkDir() + "/Photos/S1001.jpg"); }, 5000));

  // Lost in the database, and expired: never typed.
  for (const char* card : {"1002-db-lost.card", "1004-expired.card", "1005-unknown.card"}) {
    SCOPED_TRACE(card);
    ASSERT_TRUE(desk.RemoveCard());
    ASSERT_TRUE(desk.CardSeenGone());
    ASSERT_TRUE(desk.PutCard(card));
    test::HoldsFor([&] { return desk.Typed() == "11010119900101100X"; }, kSeveralPollsMs);
    EXPECT_EQ(desk.Typed(), "11010119900101100X");
  }
  EXPECT_TRUE(desk.Varnok().Running());
}

INSTANTIATE_TEST_SUITE_P(Schemas, VerifyE2eTest,
                         ::testing::Values(SchemaCase{"Current", "6"}, SchemaCase{"Classic", "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnok::e2e

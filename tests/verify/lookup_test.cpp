// Both customer lookups over a small fixture database, on each kind of
// database.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>

#include "fixture.h"
#include "seed.h"

#include <QDate>
#include "verify/identity_db.h"

namespace varnok::test {
namespace {

using scan::CustomerRecord;

constexpr const char* kLost = scan::kStatusCardLost;
constexpr const char* kNormal = scan::kStatusNormal;

class LookupTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (HasFatalFailure()) return;
    settings_.DisplayPhoto = 0;
  }
  // The identity database, connected.
  std::unique_ptr<verify::CIdentityDb> Connect() {
    auto db = std::make_unique<verify::CIdentityDb>(tip_, settings_, record_, allowed_, Services());
    EXPECT_TRUE(db->ConnectIdentityDb()) << LogText();
    return db;
  }
  void ClearCustomers() {
    Exec("DELETE FROM T_Customers");
    Exec("DELETE FROM base_customers");
    Exec("DELETE FROM base_customers_info");
    Exec("DELETE FROM BASE_CUSTOMERS_PHOTO");
  }
  void SetMtime(const std::string& path, platform::TimePoint t) {
    const time_t secs = std::chrono::system_clock::to_time_t(t);
    utimbuf times{secs, secs};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
  static std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
};

struct Expect {
  bool result = true;
  std::string status = kNormal;
  bool allowed = true;
};

struct ClassicCase {
  const char* label;
  std::function<void(ClassicRow&)> edit;
  std::string card = kNormal;
  int idType = 1;
  Expect expect;
  std::function<void(const CustomerRecord&)> check = {};
};

TEST_P(LookupTest, ClassicSchemaCases) {
  InsertDepartment("D03", QVariant());  // a department without a name
  const std::vector<ClassicCase> cases = {
      {"normal customer", [](ClassicRow&) {}, kNormal, 1, {},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Name, "张三");
         EXPECT_EQ(r.OutId, "S1001");
         EXPECT_EQ(r.CustomerId, "1001");
         EXPECT_EQ(r.CardNo, "2001");
         EXPECT_EQ(r.IdCardNo, "11010119900101100X");
         EXPECT_EQ(r.Department, "计算机学院");
         EXPECT_EQ(r.MedicalType, 0);
         EXPECT_EQ(r.OutputId, "S1001");
         EXPECT_EQ(r.Barcode, "L1001");  // not part of this schema
       }},
      {"lost in the database", [](ClassicRow& r) { r.status = 2; }, kNormal, 1, {true, "库挂失", false}},
      {"lost on the card only", [](ClassicRow&) {}, kLost, 1, {true, "卡挂失", false}},
      {"lost on both", [](ClassicRow& r) { r.status = 2; }, kLost, 1, {true, "挂失卡", false}},
      {"status read by its low byte", [](ClassicRow& r) { r.status = 257; }, kNormal, 1, {}},
      {"NULL status is not normal", [](ClassicRow& r) { r.status = QVariant(); }, kNormal, 1,
       {true, "库挂失", false}},
      {"expires on the day itself", [](ClassicRow& r) { r.noUse = "2026-06-15 00:00:00"; }, kNormal, 1,
       {true, "卡已失效", false}},
      {"valid until later that day", [](ClassicRow& r) { r.noUse = "2026-06-15 08:00:00"; }, kNormal, 1, {}},
      {"expired yesterday", [](ClassicRow& r) { r.noUse = "2026-06-14 23:59:59"; }, kNormal, 1,
       {true, "卡已失效", false}},
      {"valid tomorrow", [](ClassicRow& r) { r.noUse = "2026-06-16 00:00:00"; }, kNormal, 1, {}},
      {"expiry overrides a lost card", [](ClassicRow& r) { r.noUse = "2026-01-01 00:00:00"; }, kLost, 1,
       {true, "卡已失效", false}},
      {"NULL expiry never expires", [](ClassicRow& r) { r.noUse = QVariant(); }, kNormal, 1, {}},
      {"NULL identity-card number types nothing", [](ClassicRow& r) { r.dragon = QVariant(); }, kNormal, 0, {},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.IdCardNo, "");
         EXPECT_EQ(r.OutputId, "");
       }},
      {"NULL name", [](ClassicRow& r) { r.name = QVariant(); }, kNormal, 1, {false, "服务数据库不匹配", false},
       [](const CustomerRecord& r) { EXPECT_EQ(r.Name, "卡上姓名"); }},
      {"NULL department code", [](ClassicRow& r) { r.account = QVariant(); }, kNormal, 1,
       {false, "服务数据库不匹配", false},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Name, "张三");  // read before the NULL
         EXPECT_EQ(r.MedicalType, 0);
         EXPECT_EQ(r.OutId, "S1001");
       }},
      {"NULL outid", [](ClassicRow& r) { r.outid = QVariant(); }, kNormal, 1, {false, "服务数据库不匹配", false},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Department, "D01");
         EXPECT_EQ(r.OutputId, "card-output");
       }},
      {"department without a row keeps its code", [](ClassicRow& r) { r.account = "D99"; }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.Department, "D99"); }},
      {"the department code is bound, never part of the statement",
       [](ClassicRow& r) { r.account = QStringLiteral("x' OR dpcode<>'"); }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.Department, "x' OR dpcode<>'"); }},
      {"department name NULL: error, still typed", [](ClassicRow& r) { r.account = "D03"; }, kNormal, 1,
       {false, kNormal, true}, [](const CustomerRecord& r) { EXPECT_EQ(r.Department, "D03"); }},
      {"NULL medical type is none", [](ClassicRow& r) { r.medical = QVariant(); }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.MedicalType, -1); }},
      {"self-paid", [](ClassicRow& r) { r.medical = 1; }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.MedicalType, 1); }},
      {"IDType 0: identity-card number", [](ClassicRow&) {}, kNormal, 0, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "11010119900101100X"); }},
      {"IDType 2: card number", [](ClassicRow&) {}, kNormal, 2, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "2001"); }},
      {"IDType 3: left as it was", [](ClassicRow&) {}, kNormal, 3, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "card-output"); }},
      {"IDType 4: customer number", [](ClassicRow&) {}, kNormal, 4, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "1001"); }},
      {"IDType 5: left as it was", [](ClassicRow&) {}, kNormal, 5, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "card-output"); }},
      {"IDType 6: left as it was", [](ClassicRow&) {}, kNormal, 6, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "card-output"); }},
      {"IDType out of range: card number", [](ClassicRow&) {}, kNormal, 9, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "2001"); }},
  };
  auto db = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearCustomers();
    ClassicRow row;
    c.edit(row);
    InsertClassic(row);
    PutCard("1001", "2001", c.card);
    settings_.IDType = c.idType;
    allowed_ = 1;  // the lookup must clear it itself
    EXPECT_EQ(db->LookupClassic(), c.expect.result);
    EXPECT_EQ(record_.StatusText, c.expect.status);
    EXPECT_EQ(allowed_ != 0, c.expect.allowed);
    if (c.check) c.check(record_);
    // None of these is a lost connection.
    EXPECT_TRUE(db->DbConnected());
  }
}

struct CurrentCase {
  const char* label;
  std::function<void(CurrentRow&)> edit;
  std::string card = kNormal;
  int idType = 1;
  Expect expect;
  std::function<void(const CustomerRecord&)> check = {};
};

TEST_P(LookupTest, CurrentSchemaCases) {
  InsertDepartment("D03", QVariant());
  const std::vector<CurrentCase> cases = {
      {"normal customer", [](CurrentRow&) {}, kNormal, 1, {},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Name, "张三");
         EXPECT_EQ(r.OutId, "S1001");
         EXPECT_EQ(r.IdCardNo, "11010119900101100X");
         EXPECT_EQ(r.Barcode, "B1001");
         EXPECT_EQ(r.Department, "计算机学院");
         EXPECT_EQ(r.OutputId, "S1001");
         EXPECT_EQ(r.MedicalType, -1);  // not part of this schema
       }},
      {"lost in the database", [](CurrentRow& r) { r.status = 2; }, kNormal, 1, {true, "库挂失", false}},
      {"lost on the card only", [](CurrentRow&) {}, kLost, 1, {true, "卡挂失", false}},
      {"lost on both", [](CurrentRow& r) { r.status = 0; }, kLost, 1, {true, "挂失卡", false}},
      {"status compared whole, not by its low byte", [](CurrentRow& r) { r.status = 257; }, kNormal, 1,
       {true, "库挂失", false}},
      {"NULL status is not normal", [](CurrentRow& r) { r.status = QVariant(); }, kNormal, 1,
       {true, "库挂失", false}},
      {"the expiry day itself is valid", [](CurrentRow& r) { r.noUse = "2026-06-15 00:00:00"; }, kNormal, 1, {}},
      {"expired yesterday", [](CurrentRow& r) { r.noUse = "2026-06-14 00:00:00"; }, kNormal, 1,
       {true, "卡已失效", false}},
      {"expired at yesterday's last second", [](CurrentRow& r) { r.noUse = "2026-06-14 23:59:59"; }, kNormal, 1,
       {true, "卡已失效", false}},
      {"NULL expiry never expires", [](CurrentRow& r) { r.noUse = QVariant(); }, kNormal, 1, {}},
      {"NULL barcode keeps the card's", [](CurrentRow& r) { r.barcode = QVariant(); }, kNormal, 3, {},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Barcode, "L1001");
         EXPECT_EQ(r.OutputId, "L1001");
       }},
      {"NULL identity-card number keeps the card's", [](CurrentRow& r) { r.idcard = QVariant(); }, kNormal, 0, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "card-idcard"); }},
      {"NULL name keeps the card's", [](CurrentRow& r) { r.name = QVariant(); }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.Name, "卡上姓名"); }},
      {"NULL department name stays empty", [](CurrentRow& r) { r.dept = "D03"; }, kNormal, 1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.Department, ""); }},
      {"no info row: not found", [](CurrentRow& r) { r.infoRow = false; }, kNormal, 1, {true, "查无此人", false},
       [](const CustomerRecord& r) {
         EXPECT_EQ(r.Department, "查无此人或卡已挂失或服务器数据库未连接");
         EXPECT_EQ(r.Name, "卡上姓名");
       }},
      {"department not in the view: not found", [](CurrentRow& r) { r.dept = "D99"; }, kNormal, 1,
       {true, "查无此人", false}},
      {"IDType 0: identity-card number", [](CurrentRow&) {}, kNormal, 0, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "11010119900101100X"); }},
      {"IDType 2: card number", [](CurrentRow&) {}, kNormal, 2, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "2001"); }},
      {"IDType 3: barcode", [](CurrentRow&) {}, kNormal, 3, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "B1001"); }},
      {"IDType 4: customer number", [](CurrentRow&) {}, kNormal, 4, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "1001"); }},
      {"IDType 5: left as it was", [](CurrentRow&) {}, kNormal, 5, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "card-output"); }},
      {"IDType out of range: card number", [](CurrentRow&) {}, kNormal, -1, {},
       [](const CustomerRecord& r) { EXPECT_EQ(r.OutputId, "2001"); }},
  };
  auto db = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearCustomers();
    CurrentRow row;
    c.edit(row);
    InsertCurrent(row);
    PutCard("1001", "2001", c.card);
    settings_.IDType = c.idType;
    allowed_ = 1;
    EXPECT_EQ(db->LookupCurrent(), c.expect.result);
    EXPECT_EQ(record_.StatusText, c.expect.status);
    EXPECT_EQ(allowed_ != 0, c.expect.allowed);
    EXPECT_EQ(record_.CustomerId, "1001");
    EXPECT_EQ(record_.CardNo, "2001");
    if (c.check) c.check(record_);
    EXPECT_TRUE(db->DbConnected());
  }
}

TEST_P(LookupTest, NotFoundAndUnusableNumbers) {
  InsertClassic(ClassicRow{});
  InsertCurrent(CurrentRow{});
  auto db = Connect();
  // Another customer's card number does not find the customer.
  PutCard("1001", "2999");
  EXPECT_FALSE(db->LookupClassic());
  EXPECT_EQ(record_.StatusText, "查无此人");
  EXPECT_EQ(record_.Department, "查无此人或卡已挂失或服务器数据库未连接");
  PutCard("1001", "2999");
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "查无此人");

  struct Numbers {
    const char* customer;
    const char* card;
  };
  for (const Numbers& n : {Numbers{"0", "2001"}, Numbers{"", "2001"}, Numbers{"1001 OR 1=1", "2001"},
                           Numbers{"1001", "2001;DROP TABLE T_Customers"}, Numbers{"99999999999", "2001"}}) {
    SCOPED_TRACE(std::string(n.customer) + " / " + n.card);
    for (bool classic : {true, false}) {
      PutCard(n.customer, n.card);
      allowed_ = 1;
      EXPECT_FALSE(classic ? db->LookupClassic() : db->LookupCurrent());
      EXPECT_EQ(record_.StatusText, kNormal);  // untouched
      EXPECT_EQ(record_.Department, "");
      EXPECT_EQ(allowed_, 0);
    }
  }
  PutCard();
  EXPECT_TRUE(db->LookupClassic());
  EXPECT_EQ(record_.StatusText, kNormal);
}

TEST_P(LookupTest, NotConnected) {
  InsertClassic(ClassicRow{});
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  for (bool classic : {true, false}) {
    PutCard("1001", "2001", kLost);
    allowed_ = 1;
    EXPECT_FALSE(classic ? db.LookupClassic() : db.LookupCurrent());
    EXPECT_EQ(record_.Department, "服务器数据库未连接");
    EXPECT_EQ(record_.StatusText, kLost);
    EXPECT_EQ(allowed_, 0);
  }
  EXPECT_TRUE(tip_.calls.empty());
}

TEST_P(LookupTest, ClassicPhotoCache) {
  settings_.DisplayPhoto = 1;
  const QByteArray pic("\xFF\xD8\xFF\xE0picture-bytes\x00\x01\xFF\xD9", 21);
  const std::string photo(pic.constData(), static_cast<size_t>(pic.size()));
  const std::string path = PhotoPath("S1001");
  auto db = Connect();
  auto lookup = [&](const ClassicRow& row) {
    ClearCustomers();
    InsertClassic(row);
    PutCard();
    EXPECT_TRUE(db->LookupClassic());
    EXPECT_EQ(record_.StatusText, kNormal);
  };
  ClassicRow row;
  row.photo = pic;

  // No file yet: fetched, bytes unchanged, nothing else left in the folder.
  lookup(row);
  EXPECT_EQ(ReadFile(path), photo);
  EXPECT_EQ(Entries(dir_->path() / "Photos"), std::vector<std::string>{"S1001.jpg"});

  // A cached file older than the last change is fetched again.
  WriteFile(path, "old");
  SetMtime(path, platform::FromLocalTime(2026, 6, 1, 9, 29, 59));
  lookup(row);
  EXPECT_EQ(ReadFile(path), photo);

  // Modified in the same second as the change, or later: kept.
  for (auto t : {platform::FromLocalTime(2026, 6, 1, 9, 30, 0), platform::FromLocalTime(2026, 6, 2)}) {
    WriteFile(path, "kept");
    SetMtime(path, t);
    lookup(row);
    EXPECT_EQ(ReadFile(path), "kept");
  }

  // No change date: a cached file is kept.
  ClassicRow noAlter = row;
  noAlter.alter = QVariant();
  WriteFile(path, "kept");
  SetMtime(path, platform::FromLocalTime(2000, 1, 1));
  lookup(noAlter);
  EXPECT_EQ(ReadFile(path), "kept");

  // No photo in the database: nothing written.
  std::filesystem::remove(path);
  ClassicRow noPhoto;
  lookup(noPhoto);
  EXPECT_FALSE(std::filesystem::exists(path));

  // An OutId that would leave the folder gives no photo step.
  ClassicRow evil = row;
  evil.outid = "../escape";
  lookup(evil);
  EXPECT_FALSE(std::filesystem::exists(dir_->path() / "escape.jpg"));
  EXPECT_TRUE(Entries(dir_->path() / "Photos").empty());

  // Photos off: nothing fetched.
  settings_.DisplayPhoto = 0;
  lookup(row);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_P(LookupTest, CurrentPhotoCache) {
  settings_.DisplayPhoto = 1;
  const QByteArray pic("\xFF\xD8" "current" "\xFF\xD9", 11);
  const std::string path = PhotoPath("S1001");
  auto db = Connect();
  auto lookup = [&](const CurrentRow& row) {
    ClearCustomers();
    InsertCurrent(row);
    PutCard();
    EXPECT_TRUE(db->LookupCurrent());
    EXPECT_EQ(record_.StatusText, kNormal);
  };
  CurrentRow row;
  row.photo = pic;
  lookup(row);
  EXPECT_EQ(ReadFile(path), std::string(pic.constData(), 11));
  EXPECT_EQ(Entries(dir_->path() / "Photos"), std::vector<std::string>{"S1001.jpg"});

  // The OutId is bound, never part of the statement.
  CurrentRow quoted = row;
  quoted.outid = QStringLiteral("S'1001");
  ClearCustomers();
  InsertCurrent(quoted);
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, kNormal);
  EXPECT_EQ(ReadFile(PhotoPath("S'1001")), std::string(pic.constData(), 11));
  std::filesystem::remove(PhotoPath("S'1001"));

  // Empty or missing photos write nothing.
  std::filesystem::remove(path);
  CurrentRow empty;
  empty.photo = QByteArray("");
  lookup(empty);
  EXPECT_FALSE(std::filesystem::exists(path));
  lookup(CurrentRow{});
  EXPECT_FALSE(std::filesystem::exists(path));

  // A cached file is never refreshed: no photo query at all (the photo table
  // is gone, so a query would fail).
  WriteFile(path, "cached");
  lookup(row);
  ASSERT_TRUE(Exec("DROP TABLE BASE_CUSTOMERS_PHOTO"));
  PutCard();
  EXPECT_TRUE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, kNormal);
  EXPECT_EQ(ReadFile(path), "cached");

  // Without the file the query runs and its failure is a mismatch.
  std::filesystem::remove(path);
  PutCard();
  EXPECT_FALSE(db->LookupCurrent());
  EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
  EXPECT_EQ(allowed_, 0);
  EXPECT_TRUE(db->DbConnected());
}

TEST_P(LookupTest, QueryErrorsAreMismatchesAndKeepAUsableConnection) {
  InsertClassic(ClassicRow{});
  InsertCurrent(CurrentRow{});
  auto db = Connect();

  // The department query fails: logged under its label, the customer is still typed.
  ASSERT_TRUE(Exec("DROP VIEW v_depment"));
  PutCard();
  EXPECT_FALSE(db->LookupClassic());
  EXPECT_EQ(record_.StatusText, kNormal);
  EXPECT_EQ(allowed_, 1);
  EXPECT_EQ(record_.Department, "D01");
  EXPECT_NE(LogText().find("|100|查找单位名称"), std::string::npos) << LogText();
  EXPECT_EQ(beeper_.Beeps(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(db->DbConnected());

  // The customer query fails.
  for (bool classic : {true, false}) {
    ASSERT_TRUE(Exec(classic ? "DROP TABLE T_Customers" : "DROP TABLE base_customers_info"));
    PutCard();
    allowed_ = 1;
    EXPECT_FALSE(classic ? db->LookupClassic() : db->LookupCurrent());
    EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
    EXPECT_EQ(allowed_, 0);
    EXPECT_TRUE(db->DbConnected());
  }
  EXPECT_NE(LogText().find("|100|ValidCustomerInfo"), std::string::npos);
  EXPECT_EQ(beeper_.Beeps().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Db, LookupTest, ::testing::Values(Backend::Sqlite, Backend::Postgres, Backend::PgOdbc),
                         BackendParamName);

}  // namespace
}  // namespace varnok::test

namespace varnok::test {
namespace {

// The demo customers answer the sample cards as the demo tells.
class DemoDataTest : public BackendTest {};

TEST_P(DemoDataTest, MatchesTheSampleCards) {
  ASSERT_TRUE(Exec("DELETE FROM T_Depment") && Exec("DELETE FROM base_department"));  // the seed brings its own
  QString error;
  ASSERT_TRUE(seed::SeedDemo(db_, QDate(2026, 6, 15), &error)) << error.toStdString();
  ASSERT_TRUE(seed::SeedSynthetic(db_, 250, QDate(2026, 6, 15), &error)) << error.toStdString();
  settings_.DisplayPhoto = 1;
  settings_.IDType = 0;
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  ASSERT_TRUE(db.ConnectIdentityDb());
  struct Card {
    const char* customer;
    const char* card;
    const char* cardStatus;
    const char* classic;
    const char* current;
  };
  const Card cards[] = {
      {"1001", "2001", kNormal, "正常", "正常"},
      {"1002", "2002", kNormal, "库挂失", "库挂失"},
      {"1003", "2003", kLost, "卡挂失", "卡挂失"},
      {"1004", "2004", kNormal, "卡已失效", "卡已失效"},
      {"1005", "2005", kNormal, "查无此人", "查无此人"},
      {"100200", "5000200", kNormal, "正常", "正常"},  // a synthetic one with a photo
  };
  for (bool classic : {true, false}) {
    for (const Card& c : cards) {
      SCOPED_TRACE(std::string(classic ? "classic " : "current ") + c.customer);
      std::filesystem::remove_all(dir_->path() / "Photos");
      std::filesystem::create_directory(dir_->path() / "Photos");
      PutCard(c.customer, c.card, c.cardStatus);
      record_.OutId.clear();
      classic ? db.LookupClassic() : db.LookupCurrent();
      EXPECT_EQ(record_.StatusText, classic ? c.classic : c.current);
      if (std::string(c.customer) == "1001") {
        EXPECT_EQ(record_.OutputId, "11010119900101100X");
        EXPECT_EQ(record_.Department, "计算机学院");
        EXPECT_TRUE(std::filesystem::exists(dir_->path() / "Photos" / "S1001.jpg"));
      }
      if (std::string(c.customer) == "100200") {
        EXPECT_TRUE(std::filesystem::exists(dir_->path() / "Photos" / "N0000200.jpg"));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Db, DemoDataTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendParamName);

}  // namespace
}  // namespace varnok::test

namespace varnok::test {
namespace {

// A value of the customer's row that cannot be converted ends the reading
// there: the fields read before it have the database's values, those after
// it still the card's.
class ReadingOrderTest : public DbFixture {};

TEST_F(ReadingOrderTest, AValueThatCannotBeConvertedEndsTheReading) {
  // SQLite keeps whatever it is given, also text in a number column.
  ClassicRow classic;
  classic.status = QStringLiteral("abc");
  classic.outid = QStringLiteral("S7777");
  InsertClassic(classic);
  verify::CIdentityDb db(tip_, settings_, record_, allowed_, Services());
  ASSERT_TRUE(db.ConnectIdentityDb());
  PutCard();
  EXPECT_FALSE(db.LookupClassic());
  EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
  EXPECT_EQ(record_.Name, "张三");  // read before the status
  EXPECT_EQ(record_.MedicalType, -1);
  EXPECT_EQ(record_.Department, "");
  EXPECT_EQ(record_.OutId, "S1001");
  EXPECT_EQ(record_.IdCardNo, "card-idcard");
  EXPECT_EQ(allowed_, 0);

  struct Case {
    const char* label;
    std::function<void(CurrentRow&)> edit;
    const char* name;  // the expected name
  };
  const Case cases[] = {
      {"status", [](CurrentRow& r) { r.status = QStringLiteral("abc"); }, "张三"},
      {"expiry date", [](CurrentRow& r) { r.noUse = QStringLiteral("soon"); }, "张三"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Exec("DELETE FROM base_customers") && Exec("DELETE FROM base_customers_info"));
    CurrentRow row;
    row.outid = QStringLiteral("S7777");
    c.edit(row);
    InsertCurrent(row);
    PutCard();
    EXPECT_FALSE(db.LookupCurrent());
    EXPECT_EQ(record_.StatusText, "服务数据库不匹配");
    EXPECT_EQ(record_.Barcode, "B1001");
    EXPECT_EQ(record_.IdCardNo, "11010119900101100X");
    EXPECT_EQ(record_.Name, c.name);
    EXPECT_EQ(record_.OutId, "S1001");  // read after the failing column
    EXPECT_EQ(record_.Department, "");
    EXPECT_EQ(allowed_, 0);
  }
}

}  // namespace
}  // namespace varnok::test

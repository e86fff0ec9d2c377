#pragma once
// What the identity-database tests share: a database of either kind with
// the tables of both schemas, the settings file pointing at it, a recording
// tip window, a set clock and beeper, and a private current directory.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/scan_settings.h"
#include "display/tip_sink.h"
#include "platform/beeper.h"
#include "platform/clock.h"
#include "scan/customer_record.h"
#include "verify/identity_db.h"
#include "support/manual_clock.h"
#include "support/pg_server.h"
#include "support/pump.h"
#include "support/recording_beeper.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace varnok::test {

enum class Backend { Sqlite, Postgres, PgOdbc };
std::string BackendName(Backend b);

// The process's PostgreSQL server with user kPgUser and database kPgDatabase,
// started on first use; nullptr (with the reason) when it cannot be started.
PgServer* SharedPg(std::string* why = nullptr);
inline constexpr const char* kPgUser = "varnok";
// Holds every character that has a meaning in a connection string.
inline constexpr const char* kPgPassword = "p;w=d'\"x {}";
inline constexpr const char* kPgDatabase = "identity";

class RecordingTip : public display::TipSink {
 public:
  void SetTipText(const std::string& utf8) override {
    calls.push_back("set:" + utf8);
    if (onCall) onCall();
  }
  void ShowFor(int ms) override {
    calls.push_back("show:" + std::to_string(ms));
    if (onCall) onCall();
  }
  void HideTip() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
  std::function<void()> onCall;  // runs at every call, for looking at the caller's state
};

// A customer row of the classic schema; an invalid QVariant stores NULL.
struct ClassicRow {
  int id = 1001;
  int card = 2001;
  QVariant name = QStringLiteral("张三");
  QVariant status = 1;
  QVariant medical = 0;
  QVariant account = QStringLiteral("D01");
  QVariant noUse = QStringLiteral("2029-01-01 00:00:00");
  QVariant outid = QStringLiteral("S1001");
  QVariant dragon = QStringLiteral("11010119900101100X");
  QVariant alter = QStringLiteral("2026-06-01 09:30:00");
  QVariant photo;
};

// A customer of the current schema with its info row.
struct CurrentRow {
  int id = 1001;
  int card = 2001;
  QVariant name = QStringLiteral("张三");
  QVariant status = 1;
  QString outid = QStringLiteral("S1001");
  QVariant noUse = QStringLiteral("2029-01-01 00:00:00");
  QVariant idcard = QStringLiteral("11010119900101100X");
  QVariant dept = QStringLiteral("D01");
  QVariant barcode = QStringLiteral("B1001");
  bool infoRow = true;
  QVariant photo;  // a BASE_CUSTOMERS_PHOTO row when valid
};

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(Backend::Sqlite); }
  void TearDown() override;
  // Builds everything for `backend`; call from SetUp.
  void Prepare(Backend backend);

  // Settings of the connection (plain texts, scrambled here).
  void WriteConnectionSettings(const std::string& server, const std::string& database, const std::string& user,
                               const std::string& password);
  void SetSysMode(const std::string& key, const std::string& value);

  bool Exec(const QString& sql, const QVariantList& params = {});
  void InsertClassic(const ClassicRow& row);
  void InsertCurrent(const CurrentRow& row);
  void InsertDepartment(const QString& code, const QVariant& name);

  // The card the worker has read.
  void PutCard(const std::string& customerId = "1001", const std::string& cardNo = "2001",
               const std::string& status = scan::kStatusNormal);

  // A connection string for the data-access layer to the fixture database.
  std::string ConnectionString() const;

  // What the identity database is given: the fixture's beeper and clock.
  verify::IdentityDbServices Services() { return {beeper_, *clock_}; }

  // The run log as UTF-8.
  std::string LogText() const;
  std::string PhotoPath(const std::string& outid) const { return (dir_->path() / "Photos" / (outid + ".jpg")).string(); }

  Backend backend_ = Backend::Sqlite;
  std::unique_ptr<TempDir> dir_;
  std::string oldCwd_;
  QSqlDatabase db_;
  RecordingTip tip_;
  config::ScanSettings settings_;
  scan::CustomerRecord record_;
  std::atomic<int32_t> allowed_{0};
  std::unique_ptr<platform::ManualClock> clock_;
  platform::RecordingBeeper beeper_;
  std::string sqliteFile_;
};

// Parameterised over the kind of database.
class BackendTest : public DbFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};
std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info);

}  // namespace varnok::test

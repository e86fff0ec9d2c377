#pragma once
// What the login tests share: a staff table on SQLite or on a throwaway
// PostgreSQL server, the settings file pointing the staff check at it, a
// private current directory for the run log, and a recorder of the login's
// boxes.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QVariant>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/pg_server.h"
#include "support/recording_boxes.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace varnok::test {

enum class StaffDb { Sqlite, Postgres };
std::string StaffDbName(const ::testing::TestParamInfo<StaffDb>& info);

// The staff database's log-in (the database is named after the user). The
// password holds every character that means something in a connection
// string or in SQL.
inline constexpr const char* kStaffUser = "staff";
inline constexpr const char* kStaffPassword = "s;e=c'r\"et {x}";

using Box = platform::RecordedBox;

class StaffFixture : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(StaffDb::Sqlite); }
  void TearDown() override;
  void Prepare(StaffDb db);

  // BASE_EMP afresh with the operators admin/123456 (3001), op01/111111
  // (3002) and op02/222222 (card 0); EMPCARDNO of the given column type.
  void CreateStaffTable(const char* cardType = "INTEGER");
  void AddStaff(const QString& code, const QString& password, const QVariant& card);
  int StaffRows();
  bool Exec(const QString& sql, const QVariantList& params = {});

  // SERVER, USER and CODE (plain texts, stored scrambled); empty stays empty.
  void WriteLoginSettings(const std::string& server, const std::string& user, const std::string& password);
  void SetSysMode(const std::string& key, const std::string& value);
  // The SERVER value that reaches the fixture's database.
  std::string Server() const;

  // The run log as UTF-8.
  std::string LogText() const;
  // Connections of the data-access layer still registered with Qt SQL.
  std::vector<std::string> LeftoverConnections() const;
  // Sessions the staff user holds on the PostgreSQL server (0 on SQLite).
  int ServerSessions();

  StaffDb kind_ = StaffDb::Sqlite;
  std::unique_ptr<TempDir> dir_;
  std::string oldCwd_;
  std::string sqliteFile_;
  std::unique_ptr<PgServer> pg_;
  QSqlDatabase db_;
  platform::RecordingBoxes boxes_;
};

class StaffDbTest : public StaffFixture, public ::testing::WithParamInterface<StaffDb> {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

}  // namespace varnok::test

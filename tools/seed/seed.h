#pragma once
// Demo and benchmark data of the card system's identity database: both
// schemas (classic and current), the transaction table and the staff table.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace varnok::seed {

// Drops the tables and views the tool creates (when present) and creates
// them afresh, with the indexes a card system has.
bool CreateSchema(QSqlDatabase& db, QString* error);

// The card system's tables and views (those CreateSchema makes) that the
// database already holds, by their names there; empty when none.
QStringList ExistingCardSystemTables(const QSqlDatabase& db);

// The demo customers 1001 to 1004 (1005 is left out on purpose), their
// departments, photos and two operators. Expiry dates count from `today`.
bool SeedDemo(QSqlDatabase& db, const QDate& today, QString* error);

// `count` synthetic customers numbered from kSyntheticFirstCustomer, card
// numbers from kSyntheticFirstCard, OutId "N" + seven digits. Every
// kSyntheticPhotoEvery-th one (counting from the first) has a photo.
inline constexpr int64_t kSyntheticFirstCustomer = 100000;
inline constexpr int64_t kSyntheticFirstCard = 5000000;
inline constexpr int kSyntheticPhotoEvery = 100;
// The most synthetic customers one run adds: OutIds have seven digits, and
// two million take about 2 GB on SQLite.
inline constexpr int64_t kSyntheticMax = 2000000;
bool SeedSynthetic(QSqlDatabase& db, int64_t count, const QDate& today, QString* error);

// A new SQLite file at `path` with the schema and, when `demo`, the demo
// customers (CreateSchema, SeedDemo), closed again.
bool CreateSqliteFile(const QString& path, bool demo, const QDate& today, QString* error);

// A small JPEG picture (a coloured portrait-like drawing).
QByteArray DemoPhoto(int seed);

}  // namespace varnok::seed

// varnok-seed: creates the identity database's tables with the demo
// customers (and optionally many synthetic ones) on SQLite or PostgreSQL, or
// points the settings file at such a database without touching it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "config/settings.h"
#include "platform/codepage.h"
#include "seed.h"
#include "varnok_version.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kDescription =
    "Creates the card system's identity database for the demo, the tests and the\n"
    "benchmark, or (--write-settings) points the settings file at one.\n"
    "\n"
    "  varnok-seed --sqlite FILE [--replace] [--size N] [--no-demo] [--today DAY]\n"
    "  varnok-seed --pg HOST[:PORT] --database NAME --user USER [--replace] ...\n"
    "  varnok-seed --sqlite FILE --write-settings\n"
    "  varnok-seed --pg HOST[:PORT] --database NAME --user USER --write-settings\n"
    "\n"
    "The PostgreSQL password comes from the environment variable PGPASSWORD.\n"
    "A database that already holds card-system tables is left alone unless\n"
    "--replace is given. --write-settings never opens the database; connection\n"
    "keys that already hold other values are replaced only with\n"
    "--replace-settings.\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.";

int UsageError(const QString& message) {
  std::fprintf(stderr, "varnok-seed: %s\n(see varnok-seed --help)\n", qPrintable(message));
  return kExitUsage;
}

int Failed(const QString& message) {
  std::fprintf(stderr, "varnok-seed: %s\n", qPrintable(message));
  return kExitFailed;
}

struct Target {
  QString sqlite, pg, database, user;
  bool IsSqlite() const { return !sqlite.isEmpty(); }
};

// Each value is written and read back; the first that does not come back
// as written names the failure. Connection keys that already hold another
// value (set by hand for another database, say) are replaced only with
// `replace`, and then named; without it nothing is written. DBConfirm is
// set to 6 in either case.
int WriteSettings(const Target& t, bool replace) {
  using namespace varnok::config;
  const QString password = t.IsSqlite() ? QStringLiteral("demo") : qEnvironmentVariable("PGPASSWORD");
  const QString user = t.IsSqlite() ? QStringLiteral("demo") : t.user;
  std::string scrambledUser, scrambledPwd;
  for (const auto& [plain, scrambled, what] :
       {std::tuple{user.toStdString(), &scrambledUser, "user name"},
        std::tuple{password.toStdString(), &scrambledPwd, "password"}}) {
    if (!plain.empty() && ScrambleText(plain, *scrambled) != 0)
      return Failed(QStringLiteral("the settings file's code page (%1) cannot hold the %2")
                        .arg(QString::fromStdString(varnok::platform::CodePageName()), QLatin1String(what)));
  }
  const std::string server = t.IsSqlite() ? QFileInfo(t.sqlite).absoluteFilePath().toStdString() : t.pg.toStdString();
  const std::pair<const char*, std::pair<const char*, std::string>> values[] = {
      {kSectionAutoInput, {"DBServerName", server}},
      {kSectionAutoInput, {"Database", t.IsSqlite() ? std::string("demo") : t.database.toStdString()}},
      {kSectionAutoInput, {"DBUSER", scrambledUser}},
      {kSectionAutoInput, {"DBPWD", scrambledPwd}},
      {kSectionAutoInput, {"DBConfirm", "6"}},
      {kSectionSysMode, {"DBProvider", t.IsSqlite() ? "SQLite" : "PostgreSQL"}},
  };
  QStringList changed;
  for (const auto& [section, kv] : values) {
    const auto& [key, value] = kv;
    // DBConfirm is the verification switched on, not a connection.
    if (std::string_view(key) == "DBConfirm") continue;
    const std::string before = IniRead(section, key);
    if (before.empty() || before == value) continue;
    if (IsScrambledKey(section, key)) {
      std::string plainBefore, plainNew;
      UnscrambleText(before, plainBefore);
      if (!value.empty()) UnscrambleText(value, plainNew);
      if (plainBefore == plainNew) continue;
      changed << QStringLiteral("%1 (not shown)").arg(QLatin1String(key));
    } else {
      changed << QStringLiteral("%1 (was '%2')").arg(QLatin1String(key), QString::fromStdString(before));
    }
  }
  if (!changed.isEmpty() && !replace)
    return Failed(QStringLiteral("the settings already point at another database: %1; nothing was written. Give "
                                 "--replace-settings to replace them.")
                      .arg(changed.join(QStringLiteral(", "))));
  for (const auto& [section, kv] : values) {
    const auto& [key, value] = kv;
    std::string bytes;
    if (!varnok::platform::ToCodePage(value, bytes))
      return Failed(QStringLiteral("the settings file's code page (%1) cannot hold the %2 value '%3'; nothing "
                                   "more was written")
                        .arg(QString::fromStdString(varnok::platform::CodePageName()), QLatin1String(key),
                             QString::fromStdString(value)));
    if (!IniWriteChecked(section, key, value) || IniRead(section, key) != value)
      return Failed(QStringLiteral("cannot write %1 of section %2 to %3 (can the folder be written?)")
                        .arg(QLatin1String(key), QLatin1String(section), QString::fromStdString(IniPath())));
  }
  if (!changed.isEmpty())
    std::printf("varnok-seed: replaced %s\n", qPrintable(changed.join(QStringLiteral(", "))));
  std::printf("varnok-seed: settings written to %s\n", IniPath().c_str());
  return kExitOk;
}

struct SeedOptions {
  bool replace = false, demo = true;
  long long size = 0;
  QDate today;
};

int Seed(const Target& t, const SeedOptions& o) {
  int status = kExitOk;
  {
    QSqlDatabase db;
    if (t.IsSqlite()) {
      db = QSqlDatabase::addDatabase("QSQLITE", "seed");
      db.setDatabaseName(t.sqlite);
    } else {
      db = QSqlDatabase::addDatabase("QPSQL", "seed");
      const int colon = t.pg.lastIndexOf(':');
      db.setHostName(colon < 0 ? t.pg : t.pg.left(colon));
      if (colon >= 0) db.setPort(t.pg.mid(colon + 1).toInt());
      db.setDatabaseName(t.database);
      db.setUserName(t.user);
      db.setPassword(qEnvironmentVariable("PGPASSWORD"));
      db.setConnectOptions("connect_timeout=20");
    }
    if (!db.open()) return Failed("cannot open the database: " + db.lastError().text());
    const QStringList existing = varnok::seed::ExistingCardSystemTables(db);
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!existing.isEmpty() && !o.replace) {
      status = Failed("the database already holds card-system tables (" + existing.join(", ") +
                      "); nothing was changed. Give --replace to drop them with all their rows.");
    } else if (!varnok::seed::CreateSchema(db, &error) ||
               (o.demo && !varnok::seed::SeedDemo(db, o.today, &error)) ||
               !varnok::seed::SeedSynthetic(db, o.size, o.today, &error)) {
      status = Failed(error);
    } else {
      std::printf("varnok-seed: %s%lld synthetic customers in %.1f s\n", o.demo ? "demo customers and " : "",
                  o.size, timer.elapsed() / 1000.0);
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("seed");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("varnok-seed");
  QCoreApplication::setApplicationVersion(VARNOK_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  const QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  const QCommandLineOption version("version", "Shows the version and exits.");
  const QCommandLineOption sqliteOpt("sqlite", "The SQLite database file.", "FILE");
  const QCommandLineOption pgOpt("pg", "The PostgreSQL server.", "HOST[:PORT]");
  const QCommandLineOption databaseOpt("database", "The PostgreSQL database.", "NAME");
  const QCommandLineOption userOpt("user", "The PostgreSQL user.", "USER");
  const QCommandLineOption replaceOpt("replace", "Drops the card-system tables the database holds, with their rows.");
  const QCommandLineOption sizeOpt(
      "size", QStringLiteral("Adds N synthetic customers (0 to %1).").arg(varnok::seed::kSyntheticMax), "N");
  const QCommandLineOption noDemoOpt("no-demo", "Leaves out the demo customers.");
  const QCommandLineOption todayOpt("today", "The day expiry dates count from (default: today).", "YYYY-MM-DD");
  const QCommandLineOption writeOpt(
      "write-settings",
      "Points the settings file (ZaviVU.Ini, see VARNOK_SYSTEM_DIR) at this database, current schema "
      "(DBConfirm=6), without opening the database.");
  const QCommandLineOption replaceSettingsOpt(
      "replace-settings", "With --write-settings: replaces connection keys that already hold other values.");
  parser.addOptions({help, version, sqliteOpt, pgOpt, databaseOpt, userOpt, replaceOpt, sizeOpt, noDemoOpt, todayOpt,
                     writeOpt, replaceSettingsOpt});
  if (!parser.parse(app.arguments())) return UsageError(parser.errorText());
  if (parser.isSet(help)) {
    std::printf("%s", qPrintable(parser.helpText()));
    return kExitOk;
  }
  if (parser.isSet(version)) {
    std::printf("varnok-seed %s\n", VARNOK_VERSION);
    return kExitOk;
  }
  if (!parser.positionalArguments().isEmpty())
    return UsageError("unexpected argument " + parser.positionalArguments().first());

  Target t{parser.value(sqliteOpt), parser.value(pgOpt), parser.value(databaseOpt), parser.value(userOpt)};
  if (parser.isSet(sqliteOpt) == parser.isSet(pgOpt)) return UsageError("give either --sqlite FILE or --pg HOST[:PORT]");
  if (t.IsSqlite() && t.sqlite.isEmpty()) return UsageError("--sqlite needs a file");
  if (!t.IsSqlite() && (t.pg.isEmpty() || t.database.isEmpty() || t.user.isEmpty()))
    return UsageError("--pg needs a host, --database and --user");
  if (t.IsSqlite() && (parser.isSet(databaseOpt) || parser.isSet(userOpt)))
    return UsageError("--database and --user go with --pg");

  if (parser.isSet(replaceSettingsOpt) && !parser.isSet(writeOpt))
    return UsageError("--replace-settings goes with --write-settings");
  if (parser.isSet(writeOpt)) {
    for (const auto* o : {&replaceOpt, &sizeOpt, &noDemoOpt, &todayOpt})
      if (parser.isSet(*o))
        return UsageError("--write-settings never touches the database: seed it in a run of its own (--" +
                          o->names().first() + ")");
    return WriteSettings(t, parser.isSet(replaceSettingsOpt));
  }

  SeedOptions o;
  o.replace = parser.isSet(replaceOpt);
  o.demo = !parser.isSet(noDemoOpt);
  o.today = QDate::currentDate();
  if (parser.isSet(sizeOpt)) {
    bool ok = false;
    o.size = parser.value(sizeOpt).toLongLong(&ok);
    if (!ok || o.size < 0 || o.size > varnok::seed::kSyntheticMax)
      return UsageError(QStringLiteral("--size needs a number from 0 to %1, not '%2'")
                            .arg(varnok::seed::kSyntheticMax)
                            .arg(parser.value(sizeOpt)));
  }
  if (parser.isSet(todayOpt)) {
    o.today = QDate::fromString(parser.value(todayOpt), Qt::ISODate);
    if (!o.today.isValid()) return UsageError("--today needs YYYY-MM-DD, not '" + parser.value(todayOpt) + "'");
  }
  return Seed(t, o);
}

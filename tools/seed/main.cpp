// varnok-seed: creates the identity database's tables with the demo
// customers (and optionally many synthetic ones) on SQLite or PostgreSQL.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "seed.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: varnok-seed --sqlite FILE [options]\n"
               "       varnok-seed --pg HOST[:PORT] --database NAME --user USER [options]\n"
               "                   (the password is taken from the environment variable PGPASSWORD)\n"
               "options:\n"
               "  --size N          add N synthetic customers (for the benchmark)\n"
               "  --no-demo         leave out the demo customers\n"
               "  --today YYYY-MM-DD  the day expiry dates count from (default: today)\n"
               "  --write-settings  point the settings file at this database (current schema)\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString sqlite, pg, database, user;
  long long size = 0;
  bool demo = true, writeSettings = false;
  QDate today = QDate::currentDate();
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    auto value = [&]() -> QString {
      if (i + 1 >= args.size()) {
        Usage();
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--sqlite") sqlite = value();
    else if (a == "--pg") pg = value();
    else if (a == "--database") database = value();
    else if (a == "--user") user = value();
    else if (a == "--size") {
      bool ok = false;
      size = value().toLongLong(&ok);
      if (!ok || size < 0) {
        std::fprintf(stderr, "varnok-seed: --size needs a number of 0 or more\n");
        return 2;
      }
    } else if (a == "--no-demo") demo = false;
    else if (a == "--write-settings") writeSettings = true;
    else if (a == "--today") {
      today = QDate::fromString(value(), Qt::ISODate);
      if (!today.isValid()) {
        std::fprintf(stderr, "varnok-seed: --today needs YYYY-MM-DD\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "varnok-seed: unknown argument %s\n", qPrintable(a));
      Usage();
      return 2;
    }
  }
  if (sqlite.isEmpty() == pg.isEmpty()) {
    Usage();
    return 2;
  }

  {
    QSqlDatabase db;
    if (!sqlite.isEmpty()) {
      db = QSqlDatabase::addDatabase("QSQLITE", "seed");
      db.setDatabaseName(sqlite);
    } else {
      if (database.isEmpty() || user.isEmpty()) {
        Usage();
        return 2;
      }
      db = QSqlDatabase::addDatabase("QPSQL", "seed");
      const int colon = pg.lastIndexOf(':');
      db.setHostName(colon < 0 ? pg : pg.left(colon));
      if (colon >= 0) db.setPort(pg.mid(colon + 1).toInt());
      db.setDatabaseName(database);
      db.setUserName(user);
      db.setPassword(qEnvironmentVariable("PGPASSWORD"));
      db.setConnectOptions("connect_timeout=20");
    }
    if (!db.open()) {
      std::fprintf(stderr, "varnok-seed: cannot open the database: %s\n", qPrintable(db.lastError().text()));
      return 1;
    }
    QElapsedTimer t;
    t.start();
    QString error;
    if (!varnok::seed::CreateSchema(db, &error) || (demo && !varnok::seed::SeedDemo(db, today, &error)) ||
        !varnok::seed::SeedSynthetic(db, size, today, &error)) {
      std::fprintf(stderr, "varnok-seed: %s\n", qPrintable(error));
      return 1;
    }
    std::printf("varnok-seed: %s%lld synthetic customers in %.1f s\n", demo ? "demo customers and " : "", size,
                t.elapsed() / 1000.0);
    db.close();
  }
  QSqlDatabase::removeDatabase("seed");

  if (writeSettings) {
    using namespace varnok::config;
    std::string scrambledUser, scrambledPwd;
    ScrambleText("demo", scrambledUser);
    ScrambleText("demo", scrambledPwd);
    const bool isSqlite = !sqlite.isEmpty();
    const std::string server =
        isSqlite ? QFileInfo(sqlite).absoluteFilePath().toStdString() : pg.toStdString();
    IniWrite(kSectionAutoInput, "DBServerName", server);
    IniWrite(kSectionAutoInput, "Database", isSqlite ? "demo" : database.toStdString());
    if (isSqlite) {
      IniWrite(kSectionAutoInput, "DBUSER", scrambledUser);
      IniWrite(kSectionAutoInput, "DBPWD", scrambledPwd);
    } else {
      std::string u, p;
      ScrambleText(user.toStdString(), u);
      ScrambleText(qEnvironmentVariable("PGPASSWORD").toStdString(), p);
      IniWrite(kSectionAutoInput, "DBUSER", u);
      IniWrite(kSectionAutoInput, "DBPWD", p);
    }
    IniWrite(kSectionAutoInput, "DBConfirm", "6");
    IniWrite(kSectionSysMode, "DBProvider", isSqlite ? "SQLite" : "PostgreSQL");
    std::printf("varnok-seed: settings written to %s\n", IniPath().c_str());
  }
  return 0;
}

// lookup_bench [--size N] [--lookups M] [--sqlite-only | --pg-only]
//
// Seeds N synthetic customers (default 1,000,000) into a SQLite file and into
// a PostgreSQL database on loopback, then times LookupClassic and
// LookupCurrent through the program's own path (the database thread and its
// bounded wait): without the photo, fetching the photo, and with the photo
// already in the cache. Prints median and 90th percentile of each. On its own
// PostgreSQL server it also counts the round trips of each lookup from the
// server's statement log (every parse, execute and plain statement is one
// round trip); target: one per statement, no prepare or deallocate after the
// first lookup. PostgreSQL is a throwaway server of its own unless
// VARNOK_BENCH_PG names one as "host:port/database/user" (the password in
// PGPASSWORD).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "display/tip_sink.h"
#include "seed.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "support/silent_beeper.h"
#include "verify/identity_db.h"

namespace {

class NoTip : public varnok::display::TipSink {
 public:
  void SetTipText(const std::string&) override {}
  void ShowFor(int) override {}
  void HideTip() override {}
};

struct Target {
  std::string label;
  std::string provider;
  std::string server, database, user, password;
  QString qtDriver;
};

struct Figures {
  double mean = 0, p50 = 0, p90 = 0, max = 0;
};

Figures Summarise(std::vector<double> us) {
  Figures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  f.mean = sum / us.size();
  f.p50 = us[us.size() / 2];
  f.p90 = us[std::min(us.size() - 1, us.size() * 90 / 100)];
  f.max = us.back();
  return f;
}

bool Seed(const Target& t, long long size) {
  QElapsedTimer timer;
  timer.start();
  bool ok;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(t.qtDriver, "bench-seed");
    if (t.qtDriver == "QSQLITE") {
      db.setDatabaseName(QString::fromStdString(t.server));
    } else {
      const auto colon = t.server.rfind(':');
      db.setHostName(QString::fromStdString(t.server.substr(0, colon)));
      db.setPort(std::atoi(t.server.substr(colon + 1).c_str()));
      db.setDatabaseName(QString::fromStdString(t.database));
      db.setUserName(QString::fromStdString(t.user));
      db.setPassword(QString::fromStdString(t.password));
    }
    QString error;
    ok = db.open() && varnok::seed::CreateSchema(db, &error) &&
         varnok::seed::SeedDemo(db, QDate::currentDate(), &error) &&
         varnok::seed::SeedSynthetic(db, size, QDate::currentDate(), &error);
    if (!ok) std::fprintf(stderr, "seeding %s failed: %s %s\n", t.label.c_str(), qPrintable(error),
                          qPrintable(db.lastError().text()));
    if (ok && t.qtDriver == "QPSQL") {
      QSqlQuery analyse(db);
      for (const char* table : {"T_Customers", "T_Depment", "base_customers", "base_customers_info",
                                "base_department", "BASE_CUSTOMERS_PHOTO"})
        analyse.exec(QStringLiteral("ANALYZE %1").arg(table));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-seed");
  if (ok) std::printf("%-10s seeded %lld customers in %.1f s\n", t.label.c_str(), size, timer.elapsed() / 1000.0);
  return ok;
}

// Round trips in the server's log since `from` (its size then): each
// statement the server logs is one. The PostgreSQL driver prepares with
// PREPARE, runs with EXECUTE and lets go with DEALLOCATE, each a statement.
struct Trips {
  long prepare = 0, deallocate = 0, other = 0;
  long Total() const { return prepare + deallocate + other; }
};
Trips CountTrips(const std::string& logFile, std::uintmax_t from) {
  Trips t;
  std::ifstream in(logFile);
  in.seekg(static_cast<std::streamoff>(from));
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("  statement: ");
    if (line.find("LOG:  duration:") == std::string::npos || at == std::string::npos) continue;
    const std::string sql = line.substr(at + 13);
    if (sql.rfind("PREPARE", 0) == 0) ++t.prepare;
    else if (sql.rfind("DEALLOCATE", 0) == 0) ++t.deallocate;
    else ++t.other;
  }
  return t;
}
std::uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

enum class Photo { Off, Fetch, Cached };
const char* Name(Photo p) { return p == Photo::Off ? "off" : p == Photo::Fetch ? "fetch" : "cached"; }

// Times the lookups; with `server`, counts their round trips in its log
// instead (the statement log slows the server down, so no times then).
void Run(const Target& t, long long size, int lookups, varnok::test::PgServer* server = nullptr) {
  using namespace varnok;
  std::string scrambledUser, scrambledPwd;
  config::ScrambleText(t.user, scrambledUser);
  config::ScrambleText(t.password, scrambledPwd);
  config::IniWrite(config::kSectionAutoInput, "DBServerName", t.server);
  config::IniWrite(config::kSectionAutoInput, "Database", t.database);
  config::IniWrite(config::kSectionAutoInput, "DBUSER", scrambledUser);
  config::IniWrite(config::kSectionAutoInput, "DBPWD", scrambledPwd);
  config::IniWrite(config::kSectionSysMode, "DBProvider", t.provider);

  NoTip tip;
  config::ScanSettings settings;
  settings.IDType = 1;
  scan::CustomerRecord record;
  std::atomic<int32_t> allowed{0};
  test::SilentBeeper beeper;  // keeps the beeps' time
  verify::CIdentityDb db(tip, settings, record, allowed, {beeper});
  if (!db.ConnectIdentityDb()) {
    std::fprintf(stderr, "%s: cannot connect\n", t.label.c_str());
    return;
  }
  std::mt19937_64 rng(42);
  const long long withPhotos = (size + seed::kSyntheticPhotoEvery - 1) / seed::kSyntheticPhotoEvery;
  for (bool classic : {true, false}) {
    for (Photo photo : {Photo::Off, Photo::Fetch, Photo::Cached}) {
      settings.DisplayPhoto = photo != Photo::Off ? 1 : 0;
      std::vector<double> us;
      int found = 0;
      Trips trips;
      for (int i = 0; i < lookups; ++i) {
        const long long k = photo != Photo::Off
                                ? static_cast<long long>(rng() % withPhotos) * seed::kSyntheticPhotoEvery
                                : static_cast<long long>(rng() % size);
        auto put = [&] {
          record.CustomerId = std::to_string(seed::kSyntheticFirstCustomer + k);
          record.CardNo = std::to_string(seed::kSyntheticFirstCard + k);
          record.StatusText = scan::kStatusNormal;
          record.Department.clear();
          record.OutId = "N" + std::string(7 - std::min<size_t>(7, std::to_string(k).size()), '0') + std::to_string(k);
        };
        put();
        const std::string cached = "Photos/" + record.OutId + ".jpg";
        std::error_code ec;
        if (photo == Photo::Fetch) {
          // Every lookup fetches: no cached file.
          std::filesystem::remove(cached, ec);
        } else if (photo == Photo::Cached && !std::filesystem::exists(cached)) {
          // Fetched once, untimed; the timed lookup finds it in the cache.
          classic ? db.LookupClassic() : db.LookupCurrent();
          put();
        }
        const std::uintmax_t logFrom = server ? FileSize(server->LogFile()) : 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = classic ? db.LookupClassic() : db.LookupCurrent();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (server && i > 0) {
          // The first lookup of a case prepares its statements.
          const Trips d = CountTrips(server->LogFile(), logFrom);
          trips.prepare += d.prepare;
          trips.deallocate += d.deallocate;
          trips.other += d.other;
        }
        if (ok && record.StatusText == scan::kStatusNormal) ++found;
      }
      const Figures f = Summarise(us);
      if (!server)
        std::printf("%-10s %-8s photo %-6s %6d lookups  median %8.1f us  p90 %8.1f us  mean %8.1f us  max %9.1f us  "
                  "normal %d\n",
                  t.label.c_str(), classic ? "classic" : "current", Name(photo), lookups, f.p50, f.p90, f.mean, f.max,
                  found);
      if (server && lookups > 1) {
        const double n = lookups - 1;
        std::printf("%-10s %-8s photo %-6s round trips per lookup %.2f (statements %.2f, PREPARE %.2f, "
                    "DEALLOCATE %.2f); target: one per statement, no PREPARE or DEALLOCATE\n",
                    t.label.c_str(), classic ? "classic" : "current", Name(photo), trips.Total() / n, trips.other / n,
                    trips.prepare / n, trips.deallocate / n);
      }
    }
  }
  db.CloseAll();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  long long size = 1000000;
  int lookups = 2000;
  bool sqlite = true, pg = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) size = std::atoll(argv[++i]);
    else if (a == "--lookups" && i + 1 < argc) lookups = std::atoi(argv[++i]);
    else if (a == "--sqlite-only") pg = false;
    else if (a == "--pg-only") sqlite = false;
    else {
      std::fprintf(stderr, "usage: lookup_bench [--size N] [--lookups M] [--sqlite-only | --pg-only]\n");
      return 2;
    }
  }
  if (size < 1 || lookups < 1) {
    std::fprintf(stderr, "lookup_bench: --size and --lookups need at least 1\n");
    return 2;
  }

  varnok::test::TempDir dir;
  ::setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("Photos");
  std::filesystem::create_directory("Log");

  std::printf("lookup_bench: %lld customers, %d lookups per figure\n", size, lookups);
  if (sqlite) {
    Target t{"SQLite", "SQLite", (dir.path() / "identity.db").string(), "identity", "demo", "demo", "QSQLITE"};
    if (Seed(t, size)) Run(t, size, lookups);
  }
  if (pg) {
    std::unique_ptr<varnok::test::PgServer> server;
    Target t{"PostgreSQL", "PostgreSQL", "", "", "", "", "QPSQL"};
    if (const char* env = std::getenv("VARNOK_BENCH_PG")) {
      const QStringList parts = QString::fromUtf8(env).split('/');
      if (parts.size() != 3) {
        std::fprintf(stderr, "VARNOK_BENCH_PG must be host:port/database/user\n");
        return 2;
      }
      t.server = parts[0].toStdString();
      t.database = parts[1].toStdString();
      t.user = parts[2].toStdString();
      t.password = qEnvironmentVariable("PGPASSWORD").toStdString();
    } else {
      server = std::make_unique<varnok::test::PgServer>();
      if (!server->Start() || !server->CreateUserAndDatabase("bench", "bench-pw", "identity")) {
        std::fprintf(stderr, "cannot start PostgreSQL: %s\n", server->error().c_str());
        return 1;
      }
      t.server = server->HostPort();
      t.database = "identity";
      t.user = "bench";
      t.password = "bench-pw";
    }
    if (Seed(t, size)) {
      Run(t, size, lookups);
      // Then every statement goes into the server's log, for counting.
      if (server && server->Psql("ALTER SYSTEM SET log_min_duration_statement = 0") &&
          server->Psql("SELECT pg_reload_conf()"))
        Run(t, size, std::min(lookups, 100), server.get());
      else if (server)
        std::fprintf(stderr, "cannot switch the statement log on: %s\n", server->error().c_str());
    }
  }
  std::filesystem::current_path("/");
  return 0;
}

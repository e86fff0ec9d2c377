// lookup_bench [--size N] [--lookups M] [--sqlite-only | --pg-only]
//
// Seeds N synthetic customers (default 1,000,000) into a SQLite file and into
// a PostgreSQL database on loopback, then times LookupClassic and
// LookupCurrent with and without the photo fetch. PostgreSQL is a throwaway
// server of its own unless VARNOK_BENCH_PG names one as "host:port/database/user"
// (the password in PGPASSWORD).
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
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "display/tip_sink.h"
#include "seed.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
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
  double mean = 0, p50 = 0, p95 = 0, max = 0;
};

Figures Summarise(std::vector<double> us) {
  Figures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  f.mean = sum / us.size();
  f.p50 = us[us.size() / 2];
  f.p95 = us[std::min(us.size() - 1, us.size() * 95 / 100)];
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

void Run(const Target& t, long long size, int lookups) {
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
  verify::CIdentityDb db(tip, settings, record, allowed);
  if (!db.ConnectIdentityDb()) {
    std::fprintf(stderr, "%s: cannot connect\n", t.label.c_str());
    return;
  }
  std::mt19937_64 rng(42);
  const long long withPhotos = (size + seed::kSyntheticPhotoEvery - 1) / seed::kSyntheticPhotoEvery;
  for (bool classic : {true, false}) {
    for (bool photo : {false, true}) {
      settings.DisplayPhoto = photo ? 1 : 0;
      std::vector<double> us;
      int found = 0;
      for (int i = 0; i < lookups; ++i) {
        const long long k = photo ? static_cast<long long>(rng() % withPhotos) * seed::kSyntheticPhotoEvery
                                  : static_cast<long long>(rng() % size);
        record.CustomerId = std::to_string(seed::kSyntheticFirstCustomer + k);
        record.CardNo = std::to_string(seed::kSyntheticFirstCard + k);
        record.StatusText = scan::kStatusNormal;
        record.Department.clear();
        record.OutId = "N" + std::string(7 - std::min<size_t>(7, std::to_string(k).size()), '0') + std::to_string(k);
        // Every photo lookup fetches: no cached file.
        std::error_code ec;
        if (photo) std::filesystem::remove("Photos/" + record.OutId + ".jpg", ec);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = classic ? db.LookupClassic() : db.LookupCurrent();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (ok && record.StatusText == scan::kStatusNormal) ++found;
      }
      const Figures f = Summarise(us);
      std::printf("%-10s %-8s photo %-3s  %6d lookups  mean %8.1f us  p50 %8.1f us  p95 %8.1f us  max %9.1f us  "
                  "normal %d\n",
                  t.label.c_str(), classic ? "classic" : "current", photo ? "on" : "off", lookups, f.mean, f.p50,
                  f.p95, f.max, found);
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
    if (Seed(t, size)) Run(t, size, lookups);
  }
  std::filesystem::current_path("/");
  return 0;
}

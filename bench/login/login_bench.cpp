// The log-in of the data-access layer on a throwaway PostgreSQL server
// (scram-sha-256 over TCP on loopback), against Qt's driver alone: the layer
// makes a log-in of its own first, so a successful one costs about two. Also
// a refused log-in, which the layer makes once.
//
// Target: a successful Open within 2.5 times Qt's own log-in (median); a
// refused one no slower than Qt's own refused log-in plus 20 %.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "figures.h"
#include "support/pg_server.h"
#include "verify/ado.h"
#include "verify/com_error.h"
#include "verify/connection_string.h"

namespace {

using varnok::bench::Figures;
using varnok::bench::Summarise;

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";
constexpr const char* kDatabase = "bench";

double TimeMs(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Figures Measure(int n, const std::function<void()>& f) {
  f();  // warm up
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(TimeMs(f));
  return Summarise(v);
}

void Print(const char* what, const Figures& f) {
  std::printf("%-34s %4zu runs  median %7.2f ms  p90 %7.2f ms\n", what, f.n, f.median, f.p90);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 50;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  varnok::test::PgServer server;
  if (!server.Start() || !server.CreateUserAndDatabase(kUser, kPassword, kDatabase)) {
    std::fprintf(stderr, "cannot start PostgreSQL: %s\n", server.error().c_str());
    return 1;
  }
  auto qtLogIn = [&](const char* password) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "bench");
      db.setHostName(QString::fromStdString(server.host()));
      db.setPort(server.port());
      db.setDatabaseName(kDatabase);
      db.setUserName(kUser);
      db.setPassword(password);
      db.setConnectOptions("connect_timeout=10");
      db.open();
      db.close();
    }
    QSqlDatabase::removeDatabase("bench");
  };
  auto layerLogIn = [&](const char* password) {
    varnok::verify::AdoConnection c;
    c.ConnectionTimeout = 10;
    try {
      c.Open(std::string("Provider=PostgreSQL;User ID=") + kUser + ";pwd=" +
                 varnok::verify::QuoteConnectionValue(password) + ";Initial Catalog=" + kDatabase +
                 ";Data Source=" + server.HostPort(),
             "", "");
      c.Close();
    } catch (const varnok::verify::ComError&) {
    }
  };
  const Figures qtOk = Measure(runs, [&] { qtLogIn(kPassword); });
  const Figures layerOk = Measure(runs, [&] { layerLogIn(kPassword); });
  const Figures qtRefused = Measure(runs, [&] { qtLogIn("wrong"); });
  const Figures layerRefused = Measure(runs, [&] { layerLogIn("wrong"); });
  Print("Qt's driver, log-in", qtOk);
  Print("data-access layer, log-in", layerOk);
  Print("Qt's driver, refused log-in", qtRefused);
  Print("data-access layer, refused log-in", layerRefused);
  const double ratio = layerOk.median / qtOk.median;
  const double refusedRatio = layerRefused.median / qtRefused.median;
  std::printf("log-in: %.2f x Qt's (target at most 2.5); refused: %.2f x Qt's (target at most 1.2)\n", ratio,
              refusedRatio);
  return 0;
}

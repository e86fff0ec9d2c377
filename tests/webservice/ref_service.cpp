#include "webservice/ref_service.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "seed.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

void Exec(QSqlDatabase& db, const QString& sql, const QVariantList& args = {}) {
  QSqlQuery q(db);
  if (!q.prepare(sql)) throw std::runtime_error(q.lastError().text().toStdString());
  for (const QVariant& a : args) q.addBindValue(a);
  if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
}

void AddCustomer(QSqlDatabase& db, int id, const QString& outId, int status, const QVariant& dept,
                 const QVariant& barcode) {
  Exec(db,
       "INSERT INTO base_customers (customerid, cardno, name, status, outid, NOUSEDATE, IDCARDNO, CUSTDEPT) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       {id, CardOf(outId.toStdString()), QStringLiteral("客户"), status, outId, QStringLiteral("2099-01-01 00:00:00"),
        QStringLiteral("ID") + outId, dept});
  if (!barcode.isNull()) Exec(db, "INSERT INTO base_customers_info (outid, barcode) VALUES (?, ?)", {outId, barcode});
}

std::string Seed(const std::string& file) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "websvc-seed");
    db.setDatabaseName(QString::fromStdString(file));
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    QString error;
    if (!seed::CreateSchema(db, &error) || !seed::SeedDemo(db, QDate::currentDate(), &error)) {
      throw std::runtime_error(error.toStdString());
    }
    const QVariant none(QMetaType(QMetaType::QString));
    Exec(db, "INSERT INTO base_department (DPCODE, DPNAME) VALUES (?, ?)",
         {QStringLiteral("DL"), QString(1000, QChar('D'))});
    Exec(db, "INSERT INTO base_department (DPCODE, DPNAME) VALUES (?, ?)",
         {QStringLiteral("DX"), QString::fromUtf8("部门\xF0\x9F\x98\x80")});  // an emoji: not in GBK
    AddCustomer(db, 9003, kBlack, 3, "D01", "B-W3");
    AddCustomer(db, 9004, kBlackFrozen, 4, "D01", "B-W4");
    AddCustomer(db, 9005, kOutside, 5, "D01", "B-W5");
    AddCustomer(db, 9009, kOddStatus, 9, "D01", "B-W9");
    AddCustomer(db, 9006, kNoBarcode, 1, none, none);
    AddCustomer(db, 9007, kLongTexts, 1, "DL", QString(1000, QChar('7')));
    AddCustomer(db, 9008, kWideBarcode, 1, "D02", QString::fromUtf8("条码条码条码条码条码条码"));
    AddCustomer(db, 9010, kBadText, 1, "DX", "B-W10");
    AddCustomer(db, 9011, kPngPhoto, 1, "D01", "B-W11");
    AddCustomer(db, 9012, kGifPhoto, 1, "D01", "B-W12");
    AddCustomer(db, 9100, QString::fromUtf8(kOddOutId), 1, "D03", "B-ODD");
    AddCustomer(db, 9101, QString::fromUtf8(kChineseOutId), 1, "D04", QString::fromUtf8("条码1"));
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-not-a-real-image", 30);
    Exec(db, "INSERT INTO BASE_CUSTOMERS_PHOTO (outid, photo) VALUES (?, ?)", {QString(kPngPhoto), png});
    Exec(db, "INSERT INTO BASE_CUSTOMERS_PHOTO (outid, photo) VALUES (?, ?)",
         {QString(kGifPhoto), QByteArray("GIF89a-this-is-no-jpeg")});
    db.close();
  }
  QSqlDatabase::removeDatabase("websvc-seed");
  return file;
}

}  // namespace

int CardOf(const std::string& outId) {
  if (outId == kOddOutId) return 3100;
  if (outId == kChineseOutId) return 3101;
  if (outId.size() > 1 && outId[0] == 'W') return 3000 + std::atoi(outId.c_str() + 1);
  return 0;
}

const std::string& SeededDatabase() {
  static TempDir dir;
  static const std::string file = Seed((dir / "identity.sqlite").string());
  return file;
}

bool RefService::Start(const std::string& fault, int delayMs, std::string* why) {
  Stop();
  const std::string db = SeededDatabase();
  int out[2];
  if (::pipe(out) != 0) return false;
  const std::string delay = std::to_string(delayMs);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(WEBSVC_EXE, WEBSVC_EXE, "--sqlite", db.c_str(), "--port", "0", "--fault", fault.c_str(), "--delay-ms",
            delay.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  // The first line says where it listens.
  std::string line;
  char ch;
  while (line.size() < 200 && ::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(out[0]);
  const std::size_t colon = line.rfind(':');
  port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  if (port_ <= 0) {
    if (why) *why = "the service did not start: \"" + line + "\"";
    Stop();
    return false;
  }
  return true;
}

void RefService::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(20000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
}

std::string RefService::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

RefService& SharedService() {
  // Stopped at the end of the program, before the database goes.
  SeededDatabase();
  static RefService service;
  if (service.port() == 0) {
    std::string why;
    if (!service.Start("none", 0, &why)) throw std::runtime_error(why);
  }
  return service;
}

}  // namespace varnok::test

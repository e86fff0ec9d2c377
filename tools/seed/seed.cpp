#include "seed.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace varnok::seed {
namespace {

bool IsPostgres(const QSqlDatabase& db) { return db.driverName() == QLatin1String("QPSQL"); }
QString BlobType(const QSqlDatabase& db) { return IsPostgres(db) ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"); }

bool Exec(QSqlDatabase& db, const QString& sql, QString* error) {
  QSqlQuery q(db);
  if (q.exec(sql)) return true;
  if (error) *error = sql.left(200) + QStringLiteral(": ") + q.lastError().text();
  return false;
}

struct Department {
  const char* code;
  const char* name;
};
const Department kDepartments[] = {
    {"D01", "计算机学院"}, {"D02", "数学学院"}, {"D03", "外国语学院"}, {"D04", "后勤处"}, {"D05", "图书馆"},
};

QString Stamp(const QDate& d, int h = 0, int m = 0, int s = 0) {
  return QDateTime(d, QTime(h, m, s)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool Transaction(QSqlDatabase& db, QString* error, const std::function<bool()>& body) {
  if (!db.transaction()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  if (!body()) {
    db.rollback();
    return false;
  }
  if (!db.commit()) {
    if (error) *error = db.lastError().text();
    db.rollback();
    return false;
  }
  return true;
}

}  // namespace

QByteArray DemoPhoto(int seed) {
  QImage img(96, 120, QImage::Format_RGB32);
  const QColor bg = QColor::fromHsv((seed * 67) % 360, 60, 230);
  img.fill(bg);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((seed * 67 + 180) % 360, 120, 120));
    p.drawEllipse(QRect(18, 74, 60, 60));   // shoulders
    p.setBrush(QColor(240, 205, 170));
    p.drawEllipse(QRect(28, 20, 40, 48));   // head
    p.setBrush(QColor(40, 30, 20));
    p.drawEllipse(QRect(38, 38, 5, 5));
    p.drawEllipse(QRect(53, 38, 5, 5));
  }
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 80);
  return bytes;
}

// Everything CreateSchema makes, views first (they go before their tables).
const char* const kViews[] = {"v_depment", "V_CUSTDEPT"};
const char* const kTables[] = {"T_Customers",          "T_Depment",       "base_customers", "base_customers_info",
                               "BASE_CUSTOMERS_PHOTO", "base_department", "Rec_Cust_Acc",   "BASE_EMP"};

QStringList ExistingCardSystemTables(const QSqlDatabase& db) {
  const QStringList present = db.tables(QSql::AllTables);
  QStringList found;
  auto look = [&](const char* name) {
    for (const QString& p : present)
      if (p.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) found << p;
  };
  for (const char* v : kViews) look(v);
  for (const char* t : kTables) look(t);
  return found;
}

bool CreateSchema(QSqlDatabase& db, QString* error) {
  const QString blob = BlobType(db);
  QStringList drops;
  for (const char* v : kViews) drops << QStringLiteral("DROP VIEW IF EXISTS %1").arg(QLatin1String(v));
  for (const char* t : kTables) drops << QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(t));
  const QString serial = IsPostgres(db) ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                        : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
  const QStringList creates = {
      // Classic schema: one table with everything, departments in a view.
      "CREATE TABLE T_Customers (CustomerID INTEGER NOT NULL PRIMARY KEY, CardNo INTEGER NOT NULL, "
      "Name VARCHAR(40), Status SMALLINT, MedicalType SMALLINT, Account VARCHAR(20), NoUseDate TIMESTAMP, "
      "outid VARCHAR(32), DragonCardNo VARCHAR(32), AlterDt TIMESTAMP, Photo " + blob + ")",
      "CREATE INDEX IX_T_Customers_outid ON T_Customers (outid)",
      "CREATE TABLE T_Depment (dpcode VARCHAR(20) NOT NULL PRIMARY KEY, dpname VARCHAR(60))",
      "CREATE VIEW v_depment AS SELECT dpcode, dpname FROM T_Depment",
      // Current schema.
      "CREATE TABLE base_customers (customerid INTEGER NOT NULL PRIMARY KEY, cardno INTEGER NOT NULL, "
      "name VARCHAR(40), status INTEGER, outid VARCHAR(32) NOT NULL, NOUSEDATE TIMESTAMP, IDCARDNO VARCHAR(32), "
      "CUSTDEPT VARCHAR(20))",
      "CREATE INDEX IX_base_customers_outid ON base_customers (outid)",
      "CREATE TABLE base_customers_info (outid VARCHAR(32) NOT NULL PRIMARY KEY, barcode VARCHAR(32))",
      "CREATE TABLE base_department (DPCODE VARCHAR(20) NOT NULL PRIMARY KEY, DPNAME VARCHAR(60))",
      "CREATE VIEW V_CUSTDEPT AS SELECT DPCODE, DPNAME FROM base_department",
      "CREATE TABLE BASE_CUSTOMERS_PHOTO (outid VARCHAR(32) NOT NULL PRIMARY KEY, photo " + blob + ")",
      // Transactions written by the automatic deduction: the columns it
      // inserts, plus a row number.
      "CREATE TABLE Rec_Cust_Acc (RecId " + serial + ", TermID INTEGER, SamCardNo BIGINT, IsCpuCard INTEGER, "
      "CustomerId INTEGER, CardNo INTEGER, CardSn INTEGER, SumFare INTEGER, MngFare INTEGER, OddFare INTEGER, "
      "OpFare INTEGER, OpCount INTEGER, Opdt TIMESTAMP, WalletType INTEGER, SamTradeNo INTEGER, Tac INTEGER, "
      "CardASN BIGINT, AccCode INTEGER, OpType INTEGER, RecState INTEGER, PosCode INTEGER, IsOffline INTEGER)",
      "CREATE INDEX IX_Rec_Cust_Acc_customer ON Rec_Cust_Acc (CustomerId)",
      // One row per purse write: the terminal, its SAM and the SAM's trade number.
      "CREATE UNIQUE INDEX UX_Rec_Cust_Acc_write ON Rec_Cust_Acc (TermID, SamCardNo, SamTradeNo)",
      // Operators who may log in: staff code, password as the card system
      // stores it, the operator's card number, name.
      "CREATE TABLE BASE_EMP (empcode VARCHAR(20) NOT NULL PRIMARY KEY, emppwd VARCHAR(64), "
      "EMPCARDNO INTEGER, empname VARCHAR(40))",
  };
  if (IsPostgres(db) && !Exec(db, "SET client_min_messages = warning", error)) return false;
  for (const QString& s : drops)
    if (!Exec(db, s, error)) return false;
  return Transaction(db, error, [&] {
    for (const QString& s : creates)
      if (!Exec(db, s, error)) return false;
    return true;
  });
}

bool SeedDemo(QSqlDatabase& db, const QDate& today, QString* error) {
  struct Customer {
    int id, card;
    const char* name;
    const char* outid;
    int status;
    int medical;
    const char* dept;
    const char* idcard;
    const char* barcode;
    int validDays;  // NoUseDate = today + validDays
  };
  const Customer customers[] = {
      {1001, 2001, "张三", "S1001", 1, 0, "D01", "11010119900101100X", "B1001", 3 * 365},
      {1002, 2002, "李四", "S1002", 2, 1, "D02", "110101199001011002", "B1002", 3 * 365},
      {1003, 2003, "王五", "S1003", 1, 1, "D03", "110101199001011003", "B1003", 3 * 365},
      {1004, 2004, "赵六", "S1004", 1, 0, "D04", "110101199001011004", "B1004", -1},
  };
  return Transaction(db, error, [&] {
    QSqlQuery dep(db), dep2(db);
    dep.prepare("INSERT INTO T_Depment (dpcode, dpname) VALUES (?, ?)");
    dep2.prepare("INSERT INTO base_department (DPCODE, DPNAME) VALUES (?, ?)");
    for (const auto& d : kDepartments) {
      for (QSqlQuery* q : {&dep, &dep2}) {
        q->addBindValue(QString::fromUtf8(d.code));
        q->addBindValue(QString::fromUtf8(d.name));
        if (!q->exec()) {
          if (error) *error = q->lastError().text();
          return false;
        }
      }
    }
    QSqlQuery classic(db), cur(db), info(db), photo(db);
    classic.prepare(
        "INSERT INTO T_Customers (CustomerID, CardNo, Name, Status, MedicalType, Account, NoUseDate, outid, "
        "DragonCardNo, AlterDt, Photo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    cur.prepare(
        "INSERT INTO base_customers (customerid, cardno, name, status, outid, NOUSEDATE, IDCARDNO, CUSTDEPT) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    info.prepare("INSERT INTO base_customers_info (outid, barcode) VALUES (?, ?)");
    photo.prepare("INSERT INTO BASE_CUSTOMERS_PHOTO (outid, photo) VALUES (?, ?)");
    for (const auto& c : customers) {
      const QByteArray pic = DemoPhoto(c.id);
      const QString noUse = Stamp(today.addDays(c.validDays));
      const QVariantList cv = {c.id, c.card, QString::fromUtf8(c.name), c.status, c.medical,
                               QString::fromUtf8(c.dept), noUse, QString::fromUtf8(c.outid),
                               QString::fromUtf8(c.idcard), Stamp(today.addDays(-30), 9, 30), pic};
      const QVariantList uv = {c.id, c.card, QString::fromUtf8(c.name), c.status, QString::fromUtf8(c.outid),
                               noUse, QString::fromUtf8(c.idcard), QString::fromUtf8(c.dept)};
      const QVariantList iv = {QString::fromUtf8(c.outid), QString::fromUtf8(c.barcode)};
      const QVariantList pv = {QString::fromUtf8(c.outid), pic};
      const std::pair<QSqlQuery*, const QVariantList*> rows[] = {{&classic, &cv}, {&cur, &uv}, {&info, &iv},
                                                                 {&photo, &pv}};
      for (const auto& [q, values] : rows) {
        for (const QVariant& v : *values) q->addBindValue(v);
        if (!q->exec()) {
          if (error) *error = q->lastError().text();
          return false;
        }
      }
    }
    QSqlQuery emp(db);
    emp.prepare("INSERT INTO BASE_EMP (empcode, emppwd, EMPCARDNO, empname) VALUES (?, ?, ?, ?)");
    const std::tuple<const char*, const char*, int, const char*> emps[] = {
        {"admin", "123456", 3001, "管理员"}, {"op01", "111111", 3002, "收费员"}, {"op02", "222222", 0, "停用"}};
    for (const auto& [code, pwd, card, name] : emps) {
      emp.addBindValue(QString::fromUtf8(code));
      emp.addBindValue(QString::fromUtf8(pwd));
      emp.addBindValue(card);
      emp.addBindValue(QString::fromUtf8(name));
      if (!emp.exec()) {
        if (error) *error = emp.lastError().text();
        return false;
      }
    }
    return true;
  });
}

bool SeedSynthetic(QSqlDatabase& db, int64_t count, const QDate& today, QString* error) {
  if (count <= 0) return true;
  // Only our own digits go into these statements, so they are written out
  // as literals, many rows a statement: far faster than a row at a time.
  constexpr int64_t kRowsPerStatement = 400;
  const QString noUse = Stamp(today.addDays(3 * 365));
  const QString alter = Stamp(today.addDays(-30), 9, 30);
  const int nDept = static_cast<int>(std::size(kDepartments));
  const QByteArray pic = DemoPhoto(7);
  const QString hex = QString::fromLatin1(pic.toHex());
  const QString blobLiteral =
      IsPostgres(db) ? QStringLiteral("'\\x%1'::bytea").arg(hex) : QStringLiteral("X'%1'").arg(hex);
  return Transaction(db, error, [&] {
    for (int64_t start = 0; start < count; start += kRowsPerStatement) {
      const int64_t end = std::min(count, start + kRowsPerStatement);
      QStringList classic, cur, info, photo;
      for (int64_t i = start; i < end; ++i) {
        const int64_t id = kSyntheticFirstCustomer + i;
        const int64_t card = kSyntheticFirstCard + i;
        const QString outid = QStringLiteral("N%1").arg(i, 7, 10, QLatin1Char('0'));
        const QString dept = QString::fromUtf8(kDepartments[i % nDept].code);
        const bool hasPhoto = i % kSyntheticPhotoEvery == 0;
        classic << QStringLiteral("(%1,%2,'客户%3',1,1,'%4','%5','%6','%7','%8',%9)")
                       .arg(id)
                       .arg(card)
                       .arg(i)
                       .arg(dept, noUse, outid, QStringLiteral("3301%1").arg(id, 14, 10, QLatin1Char('0')), alter,
                            hasPhoto ? blobLiteral : QStringLiteral("NULL"));
        cur << QStringLiteral("(%1,%2,'客户%3',1,'%4','%5','%6','%7')")
                   .arg(id)
                   .arg(card)
                   .arg(i)
                   .arg(outid, noUse, QStringLiteral("3301%1").arg(id, 14, 10, QLatin1Char('0')), dept);
        info << QStringLiteral("('%1','L%2')").arg(outid).arg(id);
        if (hasPhoto) photo << QStringLiteral("('%1',%2)").arg(outid, blobLiteral);
      }
      if (!Exec(db,
                "INSERT INTO T_Customers (CustomerID, CardNo, Name, Status, MedicalType, Account, NoUseDate, "
                "outid, DragonCardNo, AlterDt, Photo) VALUES " + classic.join(','),
                error) ||
          !Exec(db,
                "INSERT INTO base_customers (customerid, cardno, name, status, outid, NOUSEDATE, IDCARDNO, "
                "CUSTDEPT) VALUES " + cur.join(','),
                error) ||
          !Exec(db, "INSERT INTO base_customers_info (outid, barcode) VALUES " + info.join(','), error))
        return false;
      if (!photo.isEmpty() &&
          !Exec(db, "INSERT INTO BASE_CUSTOMERS_PHOTO (outid, photo) VALUES " + photo.join(','), error))
        return false;
    }
    return true;
  });
}

bool CreateSqliteFile(const QString& path, bool demo, const QDate& today, QString* error) {
  const QString name = QStringLiteral("seed-file");
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    if (!db.open()) {
      if (error) *error = db.lastError().text();
    } else {
      ok = CreateSchema(db, error) && (!demo || SeedDemo(db, today, error));
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

}  // namespace varnok::seed

#include "service.h"

#include <httplib.h>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace varnok::websvc {
namespace {

// Status codes of /custstatus.
constexpr int kCodeNormal = 0;
constexpr int kCodeBlacklisted = -1;
constexpr int kCodeBlacklistedFrozen = -2;
constexpr int kCodeLost = -3;
constexpr int kCodeOutsideAccounts = -4;
constexpr int kCodeOtherStatus = -5;
constexpr int kCodeNotTheCustomersCard = -6;
constexpr int kCodeExpired = -7;
constexpr int kCodeUnknown = -8;

int CodeOfStatus(int status) {
  switch (status) {
    case 1:
      return kCodeNormal;
    case 2:
      return kCodeLost;
    case 3:
      return kCodeBlacklisted;
    case 4:
      return kCodeBlacklistedFrozen;
    case 5:
      return kCodeOutsideAccounts;
    default:
      return kCodeOtherStatus;
  }
}

// One read-only connection per server thread (a connection belongs to the
// thread that made it).
class ThreadDb {
 public:
  explicit ThreadDb(const std::string& file) {
    std::ostringstream name;
    name << "websvc-" << std::this_thread::get_id();
    name_ = QString::fromStdString(name.str());
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
    db.setDatabaseName(QString::fromStdString(file));
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");
    db.open();
  }
  ~ThreadDb() {
    { QSqlDatabase::database(name_, false).close(); }
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase Get() const { return QSqlDatabase::database(name_, false); }

 private:
  QString name_;
};

QSqlDatabase Db(const std::string& file) {
  thread_local ThreadDb db(file);
  return db.Get();
}

// The first row of `sql` with `args` bound, or nothing; `failed` on an error.
std::optional<QSqlQuery> First(const std::string& file, const char* sql, const QVariantList& args, bool& failed) {
  QSqlDatabase db = Db(file);
  failed = !db.isOpen();
  if (failed) return std::nullopt;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QString::fromUtf8(sql))) {
    failed = true;
    return std::nullopt;
  }
  for (const QVariant& a : args) q.addBindValue(a);
  if (!q.exec()) {
    failed = true;
    return std::nullopt;
  }
  if (!q.next()) return std::nullopt;
  return q;
}

std::string Escape(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char ch : utf8) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

QString Param(const httplib::Request& req, const char* name) {
  return QString::fromStdString(req.get_param_value(name));
}

void Json(httplib::Response& res, const std::string& body) { res.set_content(body, "application/json"); }

}  // namespace

bool ParseFault(const std::string& name, Fault& fault) {
  static const std::pair<const char*, Fault> kNames[] = {{"none", Fault::None},     {"slow", Fault::Slow},
                                                          {"wrong", Fault::Wrong},   {"silent", Fault::Silent},
                                                          {"error", Fault::Error},   {"huge", Fault::Huge}};
  for (const auto& [n, f] : kNames) {
    if (name == n) {
      fault = f;
      return true;
    }
  }
  return false;
}

Service::Service(std::string sqliteFile, Fault fault, int delayMs)
    : file_(std::move(sqliteFile)), fault_(fault), delayMs_(delayMs), server_(std::make_unique<httplib::Server>()) {
  // Silent and slow handlers hold a thread each; enough of them that a test's
  // time-outs run out before the pool does.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_keep_alive_max_count(1000);
  Routes();
}

Service::~Service() { Stop(); }

int Service::Bind(const std::string& host, int port) {
  if (port == 0) return server_->bind_to_any_port(host);
  return server_->bind_to_port(host, port) ? port : -1;
}

void Service::Run() { server_->listen_after_bind(); }

void Service::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  server_->stop();
}

bool Service::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void Service::Routes() {
  // The fault modes come first: they answer every endpoint the same way.
  server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
    switch (fault_) {
      case Fault::None:
        return httplib::Server::HandlerResponse::Unhandled;
      case Fault::Slow:
        if (!Pause(delayMs_)) res.status = 503;
        return httplib::Server::HandlerResponse::Unhandled;
      case Fault::Silent:
        while (Pause(60000)) {
        }
        res.status = 503;
        return httplib::Server::HandlerResponse::Handled;
      case Fault::Error:
        res.status = 500;
        res.set_content("internal error", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      case Fault::Wrong:
        Json(res, "{\"code\": 0, \"barcode\": ");
        return httplib::Server::HandlerResponse::Handled;
      case Fault::Huge:
        Json(res, std::string(16u << 20, ' ') + "{\"code\": 0}");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Get("/custstatus", [this](const httplib::Request& req, httplib::Response& res) {
    const QString outId = Param(req, "outid");
    bool cardOk = false;
    const qlonglong cardNo = Param(req, "cardno").toLongLong(&cardOk);
    bool failed = false;
    // The customer by number, or by the card when no number is given.
    auto row = outId.isEmpty()
                   ? First(file_, "SELECT status, cardno, NOUSEDATE FROM base_customers WHERE cardno = ?",
                           {cardOk ? QVariant(cardNo) : QVariant(-1)}, failed)
                   : First(file_, "SELECT status, cardno, NOUSEDATE FROM base_customers WHERE outid = ?", {outId},
                           failed);
    if (failed) {
      res.status = 500;
      return;
    }
    int code = kCodeUnknown;
    if (row) {
      const QVariant status = row->value(0);
      const QDate lastDay = QDate::fromString(row->value(2).toString().left(10), "yyyy-MM-dd");
      if (!cardOk || row->value(1).toLongLong() != cardNo) code = kCodeNotTheCustomersCard;
      else if (status.isNull()) code = kCodeOtherStatus;
      else if ((code = CodeOfStatus(status.toInt())) == kCodeNormal && lastDay.isValid() &&
               lastDay < QDate::currentDate()) {
        code = kCodeExpired;
      }
    }
    Json(res, "{\"code\": " + std::to_string(code) + "}");
  });

  // {"code": 0, "<field>": "..."} when found, {"code": 1} when not.
  auto text = [this](const char* sql, const char* param, const char* field) {
    return [this, sql, param, field](const httplib::Request& req, httplib::Response& res) {
      bool failed = false;
      auto row = First(file_, sql, {Param(req, param)}, failed);
      if (failed) {
        res.status = 500;
      } else if (!row || row->value(0).isNull()) {
        Json(res, "{\"code\": 1}");
      } else {
        Json(res, std::string("{\"code\": 0, \"") + field + "\": " + Escape(row->value(0).toString().toStdString()) +
                      "}");
      }
    };
  };
  server_->Get("/barcode", text("SELECT barcode FROM base_customers_info WHERE outid = ?", "outid", "barcode"));
  server_->Get("/deptname", text("SELECT d.DPNAME FROM base_customers c JOIN base_department d "
                                 "ON d.DPCODE = c.CUSTDEPT WHERE c.outid = ?",
                                 "outid", "name"));
  server_->Get("/deptbycode", text("SELECT DPNAME FROM base_department WHERE DPCODE = ?", "code", "name"));

  server_->Get("/photo", [this](const httplib::Request& req, httplib::Response& res) {
    bool failed = false;
    auto row = First(file_, "SELECT photo FROM BASE_CUSTOMERS_PHOTO WHERE outid = ?", {Param(req, "outid")}, failed);
    if (failed) {
      res.status = 500;
      return;
    }
    const QByteArray photo = row ? row->value(0).toByteArray() : QByteArray();
    if (photo.isEmpty()) {
      res.status = 404;
      return;
    }
    const bool png = photo.startsWith("\x89PNG");
    res.set_content(photo.constData(), static_cast<size_t>(photo.size()), png ? "image/png" : "image/jpeg");
  });

  server_->Get("/dealstate", [this](const httplib::Request& req, httplib::Response& res) {
    bool failed = false;
    auto row = First(file_,
                     "SELECT r.RecState FROM Rec_Cust_Acc r JOIN base_customers c ON c.customerid = r.CustomerId "
                     "WHERE c.outid = ? AND r.RecId = ?",
                     {Param(req, "outid"), Param(req, "deal").toLongLong()}, failed);
    if (failed) {
      res.status = 500;
    } else if (!row) {
      Json(res, "{\"code\": 1}");
    } else {
      Json(res, "{\"code\": 0, \"state\": " + std::to_string(row->value(0).toLongLong()) + "}");
    }
  });
}

}  // namespace varnok::websvc

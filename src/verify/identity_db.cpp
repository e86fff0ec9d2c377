#include "verify/identity_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/settings.h"
#include "log/run_log.h"
#include "platform/beeper.h"
#include "platform/clock.h"
#include "verify/ado.h"
#include "verify/connection_string.h"
#include "verify/photo_path.h"
#include "verify/status_texts.h"

namespace varnok::verify {
namespace {

constexpr const char* kTipConnectFailed = "Varnok---连接数据库失败!";
constexpr const char* kTipConnecting = "Varnok---正在连接数据库...";
constexpr const char* kTipConnected = "Varnok";
constexpr int kTipMs = 3000;

constexpr const char* kNotConnected = "服务器数据库未连接";
constexpr const char* kNotFoundDepartment = "查无此人或卡已挂失或服务器数据库未连接";

constexpr const char* kLabelConnect = "与身份库进行连接 ...";
constexpr const char* kLabelCustomer = "ValidCustomerInfo";
constexpr const char* kLabelDepartment = "查找单位名称";

constexpr int kDefaultConnectTimeout = 20;
constexpr int kDefaultQueryTimeout = 30;

// The provider of the identity database, hand-set in section SysMode.
constexpr const char* kKeyProvider = "DBProvider";
constexpr const char* kDefaultProvider = "SQLOLEDB.1";
// Hand-set time-outs in seconds (positive integers; anything else keeps the default).
constexpr const char* kKeyConnectTimeout = "DBConnectTimeout";
constexpr const char* kKeyQueryTimeout = "DBQueryTimeout";

std::optional<long long> ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 10) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

int PositiveSetting(const char* key, int fallback) {
  const auto v = ParseInteger(config::IniRead(config::kSectionSysMode, key));
  return (v && *v > 0) ? static_cast<int>(*v) : fallback;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The file's last modification, local time to the second, as a day count.
std::optional<double> FileModifiedOle(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ToOleDate(std::chrono::system_clock::from_time_t(st.st_mtime));
}

long long Millis(double oleDays) { return std::llround(oleDays * 86400000.0); }

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder, so a reader never sees a half-written picture. Failures are
// silent: the cache is only a cache.
void WriteFileAtomically(const std::string& path, const AdoValue::Bytes& bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

std::optional<double> OptionalDate(const AdoValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsDate();
}

}  // namespace

struct CIdentityDb::State {
  State(display::TipSink& t, const config::ScanSettings& st, scan::CustomerRecord& r, std::atomic<int32_t>& o)
      : tip(t), settings(st), record(r), outputAllowed(o) {}
  display::TipSink& tip;
  const config::ScanSettings& settings;
  scan::CustomerRecord& record;
  std::atomic<int32_t>& outputAllowed;
  bool connected = false;
  bool connecting = false;
  int idleCount = 0;
  int connectTimeout = kDefaultConnectTimeout;
  std::unique_ptr<AdoConnection> connection;
  std::unique_ptr<AdoRecordset> recordset;

  // The flag, cleared when the connection has closed itself meanwhile (a
  // lost connection seen by another user of it).
  bool IsConnected() {
    if (connected && (!connection || !recordset || connection->State() != adStateOpen)) connected = false;
    return connected;
  }

  void CloseRecordset() {
    try {
      if (recordset && recordset->State() == adStateOpen) recordset->Close();
    } catch (const log::ComError&) {
    }
  }
  void CloseConnection() {
    try {
      if (connection && connection->State() == adStateOpen) connection->Close();
    } catch (const log::ComError&) {
    }
  }

  // The statement's status against the card's own (both schemas).
  void CombineStatus(bool databaseNormal) {
    const bool cardLost = record.StatusText == scan::kStatusCardLost;
    if (databaseNormal) {
      if (cardLost) {
        record.StatusText = kStatusCardOnlyLost;
      } else {
        record.StatusText = scan::kStatusNormal;
        outputAllowed = 1;
      }
    } else if (!cardLost) {
      record.StatusText = kStatusDbLost;
    }
  }

  void FetchPhoto(const std::string& path) {
    if (recordset->IsEOF()) return;
    AdoRecordset::Field field = recordset->Fields("photo");
    const long size = field.ActualSize();
    if (size <= 0) return;
    const AdoValue chunk = field.GetChunk(size);
    if (chunk.IsBytes()) WriteFileAtomically(path, chunk.AsBytes());
  }

  // The error path of a lookup's queries.
  void OnError(const char* label, const log::ComError& e, bool setStatus) {
    log::LogComError(label, e);
    platform::CurrentBeeper().MessageBeep();
    CloseRecordset();
    if (setStatus) {
      // A customer shown as not matching is never typed, whichever step
      // (the photo included) failed after the status was combined.
      record.StatusText = kStatusMismatch;
      outputAllowed = 0;
    }
    if (e.hr == log::kHrQueryTimeout || e.hr == log::kHrFail || e.hr == kHrClosed) {
      CloseConnection();
      connected = false;
    }
  }

  // Checks common to both lookups; the customer and card numbers as the
  // integers the statements are formatted from.
  bool Prepare(long long& customerId, long long& cardNo) {
    outputAllowed = 0;
    if (!IsConnected()) {
      connected = false;
      record.Department = kNotConnected;
      return false;
    }
    if (record.CustomerId.empty() || record.CustomerId == "0") return false;
    const auto id = ParseInteger(record.CustomerId);
    const auto no = ParseInteger(record.CardNo);
    if (!id || !no) return false;  // not numbers: nothing to look up
    customerId = *id;
    cardNo = *no;
    return true;
  }

  void SetOutputId(bool currentSchema) {
    switch (settings.IDType) {
      case 0: record.OutputId = record.IdCardNo; break;
      case 1: record.OutputId = record.OutId; break;
      case 2: record.OutputId = record.CardNo; break;
      case 3:
        if (currentSchema) record.OutputId = record.Barcode;
        break;
      case 4: record.OutputId = record.CustomerId; break;
      case 5:
      case 6: break;
      default: record.OutputId = record.CardNo; break;
    }
  }
};

CIdentityDb::CIdentityDb(display::TipSink& tip, const config::ScanSettings& settings, scan::CustomerRecord& record,
                         std::atomic<int32_t>& outputAllowed)
    : d_(std::make_unique<State>(tip, settings, record, outputAllowed)) {}

CIdentityDb::~CIdentityDb() {
  d_->CloseRecordset();
  d_->CloseConnection();
}

bool CIdentityDb::ConnectIdentityDb() {
  State& s = *d_;
  s.idleCount = 0;
  s.connecting = true;
  s.connected = false;

  const std::string server = config::IniRead(config::kSectionAutoInput, "DBServerName");
  const std::string catalog = config::IniRead(config::kSectionAutoInput, "Database");
  const std::string storedUser = config::IniRead(config::kSectionAutoInput, "DBUSER");
  const std::string storedPassword = config::IniRead(config::kSectionAutoInput, "DBPWD");
  std::string user, password;
  if (!storedUser.empty()) config::UnscrambleText(storedUser, user);
  if (!storedPassword.empty()) config::UnscrambleText(storedPassword, password);

  if (server.empty() || catalog.empty() || user.empty() || password.empty()) {
    s.tip.ShowText(kTipConnectFailed, kTipMs);
    s.connecting = false;
    return false;
  }

  s.tip.ShowText(kTipConnecting, kTipMs);
  log::WriteLog("正在连接数据库服务器 『" + server + "』...", log::kLevelConnect);
  s.tip.SetTipText(kTipConnectFailed);

  std::string provider = config::IniRead(config::kSectionSysMode, kKeyProvider);
  if (provider.empty()) provider = kDefaultProvider;

  try {
    if (!s.connection) {
      s.connection = std::make_unique<AdoConnection>();
    } else if (s.connection->State() == adStateOpen) {
      s.CloseRecordset();
      s.connection->Close();
    }
    if (!s.recordset) {
      s.recordset = std::make_unique<AdoRecordset>();
    } else if (s.recordset->State() == adStateOpen) {
      s.recordset->Close();
    }
    s.connection->ConnectionTimeout = PositiveSetting(kKeyConnectTimeout, s.connectTimeout);
    s.connection->CommandTimeout = PositiveSetting(kKeyQueryTimeout, kDefaultQueryTimeout);
    // Every value is quoted, so none can end its attribute or add one.
    const std::string connectionString =
        "Provider=" + QuoteConnectionValue(provider) + ";Persist Security Info=False;User ID=" +
        QuoteConnectionValue(user) + ";pwd=" + QuoteConnectionValue(password) +
        ";Initial Catalog=" + QuoteConnectionValue(catalog) + ";Data Source=" + QuoteConnectionValue(server);
    s.connection->Open(connectionString, "", "", adOptionUnspecified);
    s.connected = true;
  } catch (const log::ComError& e) {
    log::LogComError(kLabelConnect, e);
    s.tip.ShowFor(kTipMs);
    s.connected = false;
  }

  if (s.connected) s.tip.ShowText(kTipConnected, kTipMs);
  s.connecting = false;
  return s.connected;
}

bool CIdentityDb::LookupClassic() {
  State& s = *d_;
  long long customerId = 0, cardNo = 0;
  if (!s.Prepare(customerId, cardNo)) return false;
  scan::CustomerRecord& r = s.record;
  const double today = OleToday(platform::CurrentClock().Now());

  try {
    s.CloseRecordset();
    s.recordset->Open(
        "Select CustomerID,DragonCardNo,CardNo,Name,Status,Account,NoUseDate,MedicalType,AlterDt,outid From "
        "T_Customers Where CustomerID=" +
            std::to_string(customerId) + " and CardNo=" + std::to_string(cardNo),
        *s.connection, adOpenStatic, adLockReadOnly, adCmdText);
    if (s.recordset->IsEOF()) {
      r.StatusText = kStatusNotFound;
      r.Department = kNotFoundDepartment;
      s.CloseRecordset();
      return false;
    }
    AdoRecordset& rs = *s.recordset;
    r.Name = rs.Collect("Name").AsText();
    // Each column is converted as it is read, so a value that cannot be
    // converted leaves the fields after it as the card gave them.
    const AdoValue status = rs.Collect("Status");
    // A NULL status is not "normal".
    const bool statusNormal = !status.IsNull() && status.AsLowByte() == 1;
    const AdoValue medical = rs.Collect("MedicalType");
    // A NULL medical type means none.
    r.MedicalType = medical.IsNull() ? -1 : medical.AsLowByte();
    r.Department = rs.Collect("Account").AsText();
    const std::optional<double> noUseDate = OptionalDate(rs.Collect("NoUseDate"));
    r.OutId = rs.Collect("outid").AsText();
    const AdoValue id = rs.Collect("CustomerID");
    if (!id.IsNull()) r.CustomerId = std::to_string(id.AsInt32());
    const AdoValue dragon = rs.Collect("DragonCardNo");
    r.IdCardNo = dragon.IsNull() ? std::string() : dragon.AsText();
    const AdoValue card = rs.Collect("CardNo");
    if (!card.IsNull()) r.CardNo = std::to_string(card.AsInt32());

    s.CombineStatus(statusNormal);
    // Expires on the stored day itself.
    if (noUseDate && Millis(*noUseDate) <= Millis(today)) {
      r.StatusText = kStatusExpired;
      s.outputAllowed = 0;
    }
    s.SetOutputId(false);
    const std::optional<double> alterDt = OptionalDate(rs.Collect("AlterDt"));

    if (s.settings.DisplayPhoto) {
      if (const auto path = PhotoCachePath(r.OutId)) {
        bool fetch = true;
        if (const auto modified = FileModifiedOle(*path)) fetch = alterDt && Millis(*alterDt) > Millis(*modified);
        if (fetch) {
          s.CloseRecordset();
          s.recordset->Open("Select Photo From T_Customers Where CustomerID=" + std::to_string(customerId),
                            *s.connection, adOpenStatic, adLockReadOnly, adCmdText);
          s.FetchPhoto(*path);
        }
      }
    }
    s.CloseRecordset();
  } catch (const log::ComError& e) {
    s.OnError(kLabelCustomer, e, true);
    return false;
  }

  try {
    s.recordset->Open("Select dpname From v_depment Where dpcode=?", *s.connection, adOpenStatic, adLockReadOnly,
                      adCmdText, {AdoValue::Text(r.Department)});
    if (!s.recordset->IsEOF()) r.Department = s.recordset->Collect("dpname").AsText();
  } catch (const log::ComError& e) {
    s.OnError(kLabelDepartment, e, false);
    return false;
  }
  return true;
}

bool CIdentityDb::LookupCurrent() {
  State& s = *d_;
  long long customerId = 0, cardNo = 0;
  if (!s.Prepare(customerId, cardNo)) return false;
  scan::CustomerRecord& r = s.record;
  const double today = OleToday(platform::CurrentClock().Now());

  try {
    s.CloseRecordset();
    s.recordset->Open(
        "select a.customerid,a.name,a.cardno,a.status,a.outid,a.NOUSEDATE,a.IDCARDNO ,b.barcode, c.DPNAME  from "
        "base_customers a, base_customers_info b, V_CUSTDEPT c  where a.customerid=" +
            std::to_string(customerId) + " and a.cardno=" + std::to_string(cardNo) +
            " and b.outid=a.outid and c.DPCODE=a.CUSTDEPT",
        *s.connection, adOpenStatic, adLockReadOnly, adCmdText);
    if (s.recordset->IsEOF()) {
      r.StatusText = kStatusNotFound;
      r.Department = kNotFoundDepartment;
      s.CloseRecordset();
      return true;
    }
    AdoRecordset& rs = *s.recordset;
    // A NULL keeps what the card gave.
    auto keepUnlessNull = [&rs](const char* column, std::string& field) {
      const AdoValue v = rs.Collect(column);
      if (!v.IsNull()) field = v.AsText();
    };
    keepUnlessNull("barcode", r.Barcode);
    keepUnlessNull("IDCardNo", r.IdCardNo);
    keepUnlessNull("Name", r.Name);
    const AdoValue status = rs.Collect("Status");
    const bool statusNormal = !status.IsNull() && status.AsInt32() == 1;
    const std::optional<double> noUseDate = OptionalDate(rs.Collect("NOUSEDATE"));
    keepUnlessNull("outid", r.OutId);
    keepUnlessNull("dpname", r.Department);

    s.CombineStatus(statusNormal);
    // The stored day itself is still valid.
    if (noUseDate && Millis(*noUseDate) < Millis(today)) {
      r.StatusText = kStatusExpired;
      s.outputAllowed = 0;
    }
    s.SetOutputId(true);

    if (s.settings.DisplayPhoto) {
      const auto path = PhotoCachePath(r.OutId);
      if (path && !FileExists(*path)) {
        s.CloseRecordset();
        s.recordset->Open("select photo from BASE_CUSTOMERS_PHOTO where outid=?", *s.connection, adOpenStatic,
                          adLockReadOnly, adCmdText, {AdoValue::Text(r.OutId)});
        s.FetchPhoto(*path);
      }
    }
    s.CloseRecordset();
  } catch (const log::ComError& e) {
    s.OnError(kLabelCustomer, e, true);
    return false;
  }
  return true;
}

void CIdentityDb::CloseAll() {
  d_->CloseRecordset();
  d_->CloseConnection();
  d_->connected = false;
}

bool CIdentityDb::DbConnected() const { return d_->IsConnected(); }
bool CIdentityDb::DbConnecting() const { return d_->connecting; }
int& CIdentityDb::IdleCount() { return d_->idleCount; }
AdoConnection* CIdentityDb::Connection() { return d_->connection.get(); }

void CIdentityDb::SetConnectTimeoutSeconds(int seconds) {
  d_->connectTimeout = seconds > 0 ? seconds : kDefaultConnectTimeout;
}

}  // namespace varnok::verify

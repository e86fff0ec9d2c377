// The two customer lookups against the identity database.
#include "verify/identity_lookups.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/photo_files.h"
#include "scan/identifier_kind.h"
#include "verify/com_error.h"
#include "verify/ado.h"
#include "verify/db_side.h"
#include "verify/status_texts.h"

namespace varnok::verify {
namespace {

constexpr const char* kNotFoundDepartment = "查无此人或卡已挂失或服务器数据库未连接";

constexpr const char* kLabelCustomer = "ValidCustomerInfo";
constexpr const char* kLabelDepartment = "查找单位名称";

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

// The file's last modification, local time to the second, as a day count.
std::optional<double> FileModifiedOle(const std::string& path) {
  const auto modified = display::PhotoFileModified(path);
  if (!modified) return std::nullopt;
  return ToOleDate(*modified);
}

long long Millis(double oleDays) { return std::llround(oleDays * 86400000.0); }

std::optional<double> OptionalDate(const AdoValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsDate();
}

// The statement's status against the card's own (both schemas).
void CombineStatus(LookupWork& w, bool databaseNormal) {
  const bool cardLost = w.r.StatusText == scan::kStatusCardLost;
  if (databaseNormal) {
    if (cardLost) {
      w.r.StatusText = kStatusCardOnlyLost;
    } else {
      w.r.StatusText = scan::kStatusNormal;
      w.allowed = true;
    }
  } else if (!cardLost) {
    w.r.StatusText = kStatusDbLost;
  }
}

void SetOutputId(LookupWork& w, bool currentSchema) {
  LookupFields& r = w.r;
  switch (w.IDType) {
    case scan::KindIdCard: r.OutputId = r.IdCardNo; break;
    case scan::KindStaffNo: r.OutputId = r.OutId; break;
    case scan::KindCardNo: r.OutputId = r.CardNo; break;
    case scan::KindBarcode:
      if (currentSchema) r.OutputId = r.Barcode;
      break;
    case scan::KindCustomerId: r.OutputId = r.CustomerId; break;
    case scan::KindSerialDec:
    case scan::KindSerialHex: break;
    default: r.OutputId = r.CardNo; break;
  }
}

// Runs the photo statement `sql` and writes the photo it returns to `path`.
void FetchPhoto(DbSide& side, const std::string& path, const std::string& sql,
                const std::vector<AdoValue>& params = {}) {
  side.CloseRecordset();
  side.recordset->Open(sql, *side.connection, adOpenStatic, adLockReadOnly, adCmdText, params);
  if (side.recordset->IsEOF()) return;
  AdoRecordset::Field field = side.recordset->Fields("photo");
  const long size = field.ActualSize();
  if (size <= 0) return;
  const AdoValue chunk = field.GetChunk(size);
  if (chunk.IsBytes()) display::WritePhotoFile(path, chunk.AsBytes());
}

// No customer has the card's numbers.
void MarkNotFound(DbSide& side, LookupWork& w) {
  w.r.StatusText = kStatusNotFound;
  w.r.Department = kNotFoundDepartment;
  side.CloseRecordset();
}

// The error path of a lookup's queries.
void OnError(DbSide& side, LookupWork& w, const char* label, const ComError& e, bool setStatus) {
  LogComError(label, e);
  w.beep = true;
  side.CloseRecordset();
  if (setStatus) {
    // A customer shown as not matching is never typed, whichever step
    // (the photo included) failed after the status was combined.
    w.r.StatusText = kStatusMismatch;
    w.allowed = false;
  }
  if (e.hr == kHrQueryTimeout || e.hr == kHrFail || e.hr == kHrClosed) {
    side.CloseConnection();
    w.lost = true;
  }
}

}  // namespace

LookupFields LookupFields::From(const scan::CustomerRecord& r) {
  return {r.Name, r.OutId, r.CustomerId, r.CardNo, r.OutputId, r.StatusText, r.Department, r.IdCardNo, r.Barcode,
          r.MedicalType};
}

void LookupFields::To(scan::CustomerRecord& r) const {
  r.Name = Name;
  r.OutId = OutId;
  r.CustomerId = CustomerId;
  r.CardNo = CardNo;
  r.OutputId = OutputId;
  r.StatusText = StatusText;
  r.Department = Department;
  r.IdCardNo = IdCardNo;
  r.Barcode = Barcode;
  r.MedicalType = MedicalType;
}

std::optional<LookupWork> PrepareLookup(const scan::CustomerRecord& record, const config::ScanSettings& settings,
                                        double today) {
  if (record.CustomerId.empty() || record.CustomerId == "0") return std::nullopt;
  const auto id = ParseInteger(record.CustomerId);
  const auto no = ParseInteger(record.CardNo);
  if (!id || !no) return std::nullopt;  // not numbers: nothing to look up
  LookupWork w;
  w.r = LookupFields::From(record);
  w.IDType = settings.IDType;
  w.DisplayPhoto = settings.DisplayPhoto != 0;
  w.today = today;
  w.customerId = *id;
  w.cardNo = *no;
  return w;
}

void RunClassicLookup(DbSide& side, LookupWork& w) {
  LookupFields& r = w.r;
  try {
    side.CloseRecordset();
    side.recordset->Open(
        "Select CustomerID,DragonCardNo,CardNo,Name,Status,Account,NoUseDate,MedicalType,AlterDt,outid From "
        "T_Customers Where CustomerID=" +
            std::to_string(w.customerId) + " and CardNo=" + std::to_string(w.cardNo),
        *side.connection, adOpenStatic, adLockReadOnly, adCmdText);
    if (side.recordset->IsEOF()) {
      MarkNotFound(side, w);
      w.result = false;
      return;
    }
    AdoRecordset& rs = *side.recordset;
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

    CombineStatus(w, statusNormal);
    // Expires on the stored day itself.
    if (noUseDate && Millis(*noUseDate) <= Millis(w.today)) {
      r.StatusText = kStatusExpired;
      w.allowed = false;
    }
    SetOutputId(w, false);
    const std::optional<double> alterDt = OptionalDate(rs.Collect("AlterDt"));

    if (w.DisplayPhoto) {
      if (const auto path = display::PhotoCachePath(r.OutId)) {
        // Fetched when there is no file yet, or the row changed after it.
        const std::optional<double> modified = FileModifiedOle(*path);
        if (!modified || (alterDt && Millis(*alterDt) > Millis(*modified)))
          FetchPhoto(side, *path, "Select Photo From T_Customers Where CustomerID=" + std::to_string(w.customerId));
      }
    }
    side.CloseRecordset();
  } catch (const ComError& e) {
    OnError(side, w, kLabelCustomer, e, true);
    w.result = false;
    return;
  }

  try {
    side.recordset->Open("Select dpname From v_depment Where dpcode=?", *side.connection, adOpenStatic,
                         adLockReadOnly, adCmdText, {AdoValue::Text(r.Department)});
    if (!side.recordset->IsEOF()) r.Department = side.recordset->Collect("dpname").AsText();
  } catch (const ComError& e) {
    OnError(side, w, kLabelDepartment, e, false);
    w.result = false;
    return;
  }
  w.result = true;
}

void RunCurrentLookup(DbSide& side, LookupWork& w) {
  LookupFields& r = w.r;
  try {
    side.CloseRecordset();
    side.recordset->Open(
        "select a.customerid,a.name,a.cardno,a.status,a.outid,a.NOUSEDATE,a.IDCARDNO ,b.barcode, c.DPNAME  from "
        "base_customers a, base_customers_info b, V_CUSTDEPT c  where a.customerid=" +
            std::to_string(w.customerId) + " and a.cardno=" + std::to_string(w.cardNo) +
            " and b.outid=a.outid and c.DPCODE=a.CUSTDEPT",
        *side.connection, adOpenStatic, adLockReadOnly, adCmdText);
    if (side.recordset->IsEOF()) {
      MarkNotFound(side, w);
      w.result = true;
      return;
    }
    AdoRecordset& rs = *side.recordset;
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

    CombineStatus(w, statusNormal);
    // The stored day itself is still valid.
    if (noUseDate && Millis(*noUseDate) < Millis(w.today)) {
      r.StatusText = kStatusExpired;
      w.allowed = false;
    }
    SetOutputId(w, true);

    if (w.DisplayPhoto) {
      const auto path = display::PhotoCachePath(r.OutId);
      if (path && !display::PhotoFileExists(*path))
        FetchPhoto(side, *path, "select photo from BASE_CUSTOMERS_PHOTO where outid=?", {AdoValue::Text(r.OutId)});
    }
    side.CloseRecordset();
  } catch (const ComError& e) {
    OnError(side, w, kLabelCustomer, e, true);
    w.result = false;
    return;
  }
  w.result = true;
}

}  // namespace varnok::verify

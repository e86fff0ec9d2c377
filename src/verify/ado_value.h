#pragma once
// The values the data-access layer hands out: null, text, a 32-bit integer,
// a date as days since 1899-12-30 (local calendar, the fraction being the time
// of day), or bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.h"

namespace varnok::verify {

// HRESULT-style codes the layer raises besides the two of log/run_log.h.
inline constexpr uint32_t kHrTypeMismatch = 0x80020005;     // a value that cannot be converted (NULL as text)
inline constexpr uint32_t kHrBadStatement = 0x80040E14;     // the statement failed on the server
inline constexpr uint32_t kHrItemNotFound = 0x800A0CC1;     // no field of that name
inline constexpr uint32_t kHrNoCurrentRow = 0x800A0BCD;     // BOF or EOF
inline constexpr uint32_t kHrClosed = 0x800A0E78;           // the object is closed
inline constexpr uint32_t kHrObjectOpen = 0x800A0E79;       // operation not allowed while open
inline constexpr uint32_t kHrInvalidArgument = 0x800A0BB9;  // a malformed connection string, a NUL in a text
inline constexpr uint32_t kHrBadProvider = 0x800A0E7A;      // provider unknown or its driver missing
inline constexpr uint32_t kHrAuthFailed = 0x80040E4D;       // the server refused the log-in (user, password, account)

// A calendar date and time as a day count from 1899-12-30 00:00.
double ToOleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
// The local date and time of `t` as a day count (to the millisecond).
double ToOleDate(platform::TimePoint t);
// Today, local date at 00:00, as a day count.
double OleToday(platform::TimePoint now);

struct CivilTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
};
// A day count back to the calendar (rounded to the millisecond).
CivilTime FromOleDate(double days);

class AdoValue {
 public:
  struct Date {
    double days = 0;
  };
  using Bytes = std::vector<uint8_t>;

  AdoValue() = default;
  static AdoValue Text(std::string utf8) { return AdoValue(std::move(utf8)); }
  static AdoValue Int(int64_t v) { return AdoValue(v); }
  static AdoValue Real(double v) { AdoValue a; a.v_ = v; return a; }
  static AdoValue FromDate(double days) { AdoValue a; a.v_ = Date{days}; return a; }
  static AdoValue FromBytes(Bytes b) { AdoValue a; a.v_ = std::move(b); return a; }

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsBytes() const { return std::holds_alternative<Bytes>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsDate() const { return std::holds_alternative<Date>(v_); }

  // Each conversion raises ComError(kHrTypeMismatch) when the value
  // cannot be converted (a NULL in particular).
  std::string AsText() const;
  int32_t AsInt32() const;
  uint8_t AsLowByte() const { return static_cast<uint8_t>(AsInt32() & 0xFF); }
  double AsDate() const;
  const Bytes& AsBytes() const;

  template <class F>
  decltype(auto) Visit(F&& f) const {
    return std::visit(std::forward<F>(f), v_);
  }

 private:
  explicit AdoValue(std::string s) : v_(std::move(s)) {}
  explicit AdoValue(int64_t v) : v_(v) {}
  std::variant<std::monostate, std::string, int64_t, double, Date, Bytes> v_;
};

// Parses "yyyy-MM-dd[ T]HH:mm:ss[.zzz]" or "yyyy-MM-dd" into a day count.
std::optional<double> ParseDateText(const std::string& text);

}  // namespace varnok::verify

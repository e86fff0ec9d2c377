#include "verify/ado_value.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "verify/com_error.h"

namespace varnok::verify {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

const int64_t kOleEpochFromUnix = DaysFromCivil(1899, 12, 30);

[[noreturn]] void Mismatch() { throw ComError(kHrTypeMismatch, "类型不匹配。"); }

}  // namespace

double ToOleDate(int year, int month, int day, int hour, int minute, int second, int msec) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kOleEpochFromUnix;
  const double frac = (hour * 3600.0 + minute * 60.0 + second + msec / 1000.0) / 86400.0;
  return static_cast<double>(days) + frac;
}

double ToOleDate(platform::TimePoint t) {
  const std::tm tm = platform::LocalTime(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return ToOleDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

CivilTime FromOleDate(double days) {
  int64_t totalMs = std::llround(days * 86400000.0);
  int64_t day = totalMs >= 0 ? totalMs / 86400000 : -((-totalMs + 86399999) / 86400000);
  int64_t msOfDay = totalMs - day * 86400000;
  const std::chrono::sys_days sd{std::chrono::days(day + kOleEpochFromUnix)};
  const std::chrono::year_month_day ymd{sd};
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(msOfDay / 3600000);
  c.minute = static_cast<int>(msOfDay / 60000 % 60);
  c.second = static_cast<int>(msOfDay / 1000 % 60);
  c.msec = static_cast<int>(msOfDay % 1000);
  return c;
}

double OleToday(platform::TimePoint now) {
  const std::tm tm = platform::LocalTime(now);
  return ToOleDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<double> ParseDateText(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n != 3 && n != 7) return std::nullopt;
  if (n == 7 && sep != ' ' && sep != 'T') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
    return std::nullopt;
  int msec = 0;
  if (n == 7) {
    const auto dot = text.find('.', 19);
    if (dot == 19) {
      std::string digits;
      for (size_t i = dot + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits.size() < 3; ++i)
        digits += text[i];
      while (digits.size() < 3) digits += '0';
      msec = std::atoi(digits.c_str());
    }
  }
  return ToOleDate(y, mo, d, h, mi, s, msec);
}

std::string AdoValue::AsText() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
  if (auto* r = std::get_if<double>(&v_)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", *r);
    return buf;
  }
  if (auto* dt = std::get_if<Date>(&v_)) {
    // Rendered the way the databases write a timestamp.
    const CivilTime c = FromOleDate(dt->days);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
  }
  if (auto* b = std::get_if<Bytes>(&v_)) return std::string(b->begin(), b->end());
  Mismatch();
}

int32_t AdoValue::AsInt32() const {
  if (auto* i = std::get_if<int64_t>(&v_)) {
    if (*i < INT32_MIN || *i > INT32_MAX) Mismatch();
    return static_cast<int32_t>(*i);
  }
  if (auto* r = std::get_if<double>(&v_)) {
    if (!(std::fabs(*r) < 2147483648.0)) Mismatch();
    return static_cast<int32_t>(std::lround(*r));
  }
  if (auto* s = std::get_if<std::string>(&v_)) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s->c_str(), &end, 10);
    while (end && *end == ' ') ++end;
    if (s->empty() || errno || !end || *end || v < INT32_MIN || v > INT32_MAX) Mismatch();
    return static_cast<int32_t>(v);
  }
  Mismatch();
}

double AdoValue::AsDate() const {
  if (auto* dt = std::get_if<Date>(&v_)) return dt->days;
  if (auto* r = std::get_if<double>(&v_)) return *r;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) {
    if (auto d = ParseDateText(*s)) return *d;
  }
  Mismatch();
}

const AdoValue::Bytes& AdoValue::AsBytes() const {
  if (auto* b = std::get_if<Bytes>(&v_)) return *b;
  Mismatch();
}

}  // namespace varnok::verify

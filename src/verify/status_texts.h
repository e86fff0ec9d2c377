#pragma once
// Status texts that verification gives a customer, shared by the lookups and
// the dispatcher (the card's own "正常" and "挂失卡" live with the record).
namespace varnok::verify {

inline constexpr const char* kStatusCardOnlyLost = "卡挂失";  // lost on the card only
inline constexpr const char* kStatusDbLost = "库挂失";        // lost in the database only
inline constexpr const char* kStatusNotFound = "查无此人";
inline constexpr const char* kStatusExpired = "卡已失效";
inline constexpr const char* kStatusMismatch = "服务数据库不匹配";

}  // namespace varnok::verify

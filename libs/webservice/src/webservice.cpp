// The six entry points. Each turns its arguments into one GET, checks the
// answer and fills the caller's buffer or file; nothing escapes as an
// exception.
#include "webservice.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <string>

#include "http_call.h"
#include "photo_file.h"
#include "platform/codepage.h"

namespace ws = varnok::webservice;
using nlohmann::json;

namespace {

// JSON answers are small; anything above this is not an answer of ours.
constexpr std::size_t kMaxJsonBytes = 64 * 1024;
constexpr int32_t kMaxServiceCode = 999;

struct Call {
  std::string address;
  ws::CallOptions options;
  int32_t error = 0;
};

// The service address and a code-page text argument, both checked.
Call Prepare(const char* url, const char* text, std::string& textUtf8) {
  Call c;
  if (!ws::ParseServiceAddress(url, c.address, c.options) || text == nullptr ||
      !varnok::platform::FromCodePage(text, textUtf8)) {
    c.error = WS_ERR_ARGUMENT;
  }
  return c;
}

// A JSON integer from `lo` to `hi`. The parser keeps a number above the
// signed range as unsigned, and reading that as signed would wrap it round
// (2^64 - 1 would become -1): it is checked as what it is.
bool IntegerIn(const json& v, int64_t lo, int64_t hi, int64_t& out) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (hi < 0 || u > static_cast<uint64_t>(hi)) return false;
    out = static_cast<int64_t>(u);
    return out >= lo;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return out >= lo && out <= hi;
}

// The JSON object of a 200 answer with an integer "code", or an error.
int32_t ParseAnswer(const ws::Answer& a, json& out, int64_t& code) {
  if (a.error != 0) return a.error;
  if (a.httpStatus != 200) return WS_ERR_HTTP;
  // The parser stops at a NUL as at the end of the text, so the bytes after
  // one would pass unseen; JSON text never holds a raw NUL.
  if (a.body.find('\0') != std::string::npos) return WS_ERR_ANSWER;
  out = json::parse(a.body, nullptr, false);
  if (out.is_discarded() || !out.is_object()) return WS_ERR_ANSWER;
  const auto it = out.find("code");
  if (it == out.end() ||
      !IntegerIn(*it, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), code))
    return WS_ERR_ANSWER;
  return 0;
}

// Code-page form of `utf8` cut to `size` - 1 bytes without splitting a
// double-byte character, zero-terminated in `buffer`. Returns the bytes
// written or WS_ERR_TEXT.
int32_t PutText(const std::string& utf8, char* buffer, std::size_t size) {
  std::string cp;
  if (utf8.find('\0') != std::string::npos || !varnok::platform::ToCodePage(utf8, cp)) return WS_ERR_TEXT;
  std::size_t used = 0;
  while (used < cp.size()) {
    const unsigned char lead = static_cast<unsigned char>(cp[used]);
    const std::size_t n = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
    if (used + n > size - 1 || used + n > cp.size()) break;
    used += n;
  }
  std::memcpy(buffer, cp.data(), used);
  std::memset(buffer + used, 0, size - used);
  return static_cast<int32_t>(used);
}

// A "found"-style text answer: {"code": 0, "<field>": "..."} is found,
// another code is none.
int32_t TextLookup(const char* url, const char* key, const char* keyName, const char* endpoint, const char* field,
                   char* buffer, std::size_t size, int32_t appId, int32_t* written) {
  std::string keyUtf8;
  Call c = Prepare(url, key, keyUtf8);
  if (c.error != 0) return c.error;
  if (buffer == nullptr) return WS_ERR_ARGUMENT;
  const ws::Answer a =
      ws::Get(c.address, endpoint, {{keyName, keyUtf8}, {"appid", std::to_string(appId)}}, c.options, kMaxJsonBytes);
  json j;
  int64_t code = 0;
  if (const int32_t e = ParseAnswer(a, j, code); e != 0) return e;
  if (code != 0) return 1;
  const auto it = j.find(field);
  if (it == j.end() || !it->is_string()) return WS_ERR_ANSWER;
  const int32_t n = PutText(it->get<std::string>(), buffer, size);
  if (n < 0) return n;
  *written = n;
  return 0;
}

template <typename Fn>
int32_t Guarded(Fn fn) {
  try {
    return fn();
  } catch (...) {
    return WS_ERR_TRANSPORT;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t xCustStatusFunc(const char* url, const char* outId,
                                                                          int32_t cardNo, int32_t appId) {
  return Guarded([&] {
    std::string outIdUtf8;
    Call c = Prepare(url, outId, outIdUtf8);
    if (c.error != 0) return c.error;
    const ws::Answer a = ws::Get(
        c.address, "custstatus",
        {{"outid", outIdUtf8}, {"cardno", std::to_string(cardNo)}, {"appid", std::to_string(appId)}}, c.options,
        kMaxJsonBytes);
    json j;
    int64_t code = 0;
    if (const int32_t e = ParseAnswer(a, j, code); e != 0) return e;
    if (code < -kMaxServiceCode || code > kMaxServiceCode) return WS_ERR_ANSWER;
    return static_cast<int32_t>(code);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t xGetCustPhoto(const char* url, const char* outId,
                                                                        const char* photoPath, int32_t appId) {
  return Guarded([&] {
    std::string outIdUtf8, pathUtf8;
    Call c = Prepare(url, outId, outIdUtf8);
    if (c.error != 0) return c.error;
    if (photoPath == nullptr || !varnok::platform::FromCodePage(photoPath, pathUtf8) || pathUtf8.empty()) {
      return WS_ERR_ARGUMENT;
    }
    const ws::Answer a = ws::Get(c.address, "photo", {{"outid", outIdUtf8}, {"appid", std::to_string(appId)}},
                                 c.options, c.options.photoMaxBytes);
    if (a.error != 0) return a.error;
    if (a.httpStatus == 404) return 1;
    if (a.httpStatus != 200) return WS_ERR_HTTP;
    if (!ws::IsJpegOrPng(a.body)) return WS_ERR_PHOTO_TYPE;
    return ws::WritePhotoAtomically(pathUtf8, a.body);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t xGetOtherCustInfo(const char* url, const char* outId,
                                                                            char* barcode, int32_t appId) {
  return Guarded([&] {
    int32_t written = 0;
    return TextLookup(url, outId, "outid", "barcode", "barcode", barcode, WS_BARCODE_BUFFER, appId, &written);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t xGetByDeptCode(const char* url, const char* deptCode,
                                                                         char* deptName, int32_t appId) {
  return Guarded([&] {
    int32_t written = 0;
    const int32_t r = TextLookup(url, deptCode, "code", "deptbycode", "name", deptName, WS_DEPT_BUFFER, appId, &written);
    if (r == 1) return 0;  // no such department
    return r == 0 ? written : r;
  });
}

extern "C" __attribute__((visibility("default"))) int32_t xGetDealState(const char* url, const char* outId,
                                                                        int32_t dealNo, int32_t appId) {
  return Guarded([&] {
    std::string outIdUtf8;
    Call c = Prepare(url, outId, outIdUtf8);
    if (c.error != 0) return c.error;
    const ws::Answer a = ws::Get(
        c.address, "dealstate",
        {{"outid", outIdUtf8}, {"deal", std::to_string(dealNo)}, {"appid", std::to_string(appId)}}, c.options,
        kMaxJsonBytes);
    json j;
    int64_t code = 0;
    if (const int32_t e = ParseAnswer(a, j, code); e != 0) return e;
    if (code != 0) return -1;
    const auto it = j.find("state");
    int64_t state = 0;
    if (it == j.end() || !IntegerIn(*it, 0, std::numeric_limits<int32_t>::max(), state)) return WS_ERR_ANSWER;
    return static_cast<int32_t>(state);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t xGetDeptName(const char* url, const char* outId,
                                                                       char* deptName, int32_t appId) {
  return Guarded([&] {
    int32_t written = 0;
    const int32_t r = TextLookup(url, outId, "outid", "deptname", "name", deptName, WS_DEPT_BUFFER, appId, &written);
    if (r == 1) return 0;  // the service knows no department
    return r == 0 ? written : r;
  });
}

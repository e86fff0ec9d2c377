#include "http_call.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/codepage.h"
#include "webservice.h"

namespace varnok::webservice {
namespace {

long ClampedNumber(const std::string& text, long lo, long hi, long fallback) {
  if (text.empty() || text.size() > 12) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return fallback;
  return std::clamp(v, lo, hi);
}

void ApplyOption(const std::string& name, const std::string& value, CallOptions& o) {
  if (name == "connect_ms") o.connectMs = ClampedNumber(value, 1, 60000, o.connectMs);
  if (name == "total_ms") o.totalMs = ClampedNumber(value, 1, 60000, o.totalMs);
  if (name == "photo_max_bytes") {
    o.photoMaxBytes = static_cast<std::size_t>(ClampedNumber(value, 1, 64L << 20, static_cast<long>(o.photoMaxBytes)));
  }
}

struct Sink {
  std::string* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};

std::string Escaped(CURL* h, const std::string& value) {
  std::unique_ptr<char, CurlFree> e(curl_easy_escape(h, value.data(), static_cast<int>(value.size())));
  return e ? std::string(e.get()) : std::string();
}

// The request URL: the address's path with the endpoint appended, its query
// replaced by ours. Empty when the address is not an http(s) URL.
std::string RequestUrl(CURL* h, const std::string& address, const char* endpoint,
                       const std::vector<std::pair<std::string, std::string>>& query) {
  std::unique_ptr<CURLU, CurlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return {};
  const std::string scheme = std::unique_ptr<char, CurlFree>(raw).get();
  if (scheme != "http" && scheme != "https") return {};
  std::string path = "/";
  if (curl_url_get(u.get(), CURLUPART_PATH, &raw, 0) == CURLUE_OK) path = std::unique_ptr<char, CurlFree>(raw).get();
  while (!path.empty() && path.back() == '/') path.pop_back();
  path += '/';
  path += endpoint;
  std::string q;
  for (const auto& [name, value] : query) {
    if (!q.empty()) q += '&';
    q += name + '=' + Escaped(h, value);
  }
  if (curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_QUERY, q.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
    return {};
  }
  return std::unique_ptr<char, CurlFree>(raw).get();
}

// `reachedServer`: a connection was made, so the failure lies in what the
// server sent (an HTTP/0.9 reply or a status line that is not HTTP, which
// libcurl reports as an unsupported protocol), not in our address.
int32_t FromCurl(CURLcode rc, bool tooLarge, bool reachedServer) {
  if (tooLarge) return WS_ERR_TOO_LARGE;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return WS_ERR_TIMEOUT;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WS_ERR_CONNECT;
    case CURLE_FILESIZE_EXCEEDED:
      return WS_ERR_TOO_LARGE;
    case CURLE_URL_MALFORMAT:
      return WS_ERR_ARGUMENT;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return reachedServer ? WS_ERR_TRANSPORT : WS_ERR_ARGUMENT;
    default:
      return WS_ERR_TRANSPORT;
  }
}

}  // namespace

bool ParseServiceAddress(const char* url, std::string& address, CallOptions& options) {
  if (url == nullptr || *url == '\0') return false;
  std::string utf8;
  if (!platform::FromCodePage(url, utf8)) return false;
  const std::size_t hash = utf8.find('#');
  address = utf8.substr(0, hash);
  if (hash != std::string::npos) {
    std::string rest = utf8.substr(hash + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
      std::size_t amp = rest.find('&', pos);
      if (amp == std::string::npos) amp = rest.size();
      const std::string item = rest.substr(pos, amp - pos);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) ApplyOption(item.substr(0, eq), item.substr(eq + 1), options);
      pos = amp + 1;
    }
  }
  return !address.empty();
}

Answer Get(const std::string& address, const char* endpoint,
           const std::vector<std::pair<std::string, std::string>>& query, const CallOptions& options,
           std::size_t maxBytes) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  Answer a;
  std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
  if (!h) {
    a.error = WS_ERR_TRANSPORT;
    return a;
  }
  const std::string url = RequestUrl(h.get(), address, endpoint, query);
  if (url.empty()) {
    a.error = WS_ERR_ARGUMENT;
    return a;
  }
  Sink sink{&a.body, maxBytes};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 0L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(options.connectMs, options.totalMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalMs);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Varnok-WebService/1");
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK || sink.tooLarge) {
    char* ip = nullptr;
    const bool reached = curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr && *ip != '\0';
    a.error = FromCurl(rc, sink.tooLarge, reached);
    a.body.clear();
    return a;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.httpStatus);
  return a;
}

}  // namespace varnok::webservice

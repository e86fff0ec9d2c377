#pragma once
// One GET against the service: the address and its options, the request
// URL with percent-encoded values, the time-outs and the size limit.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnok::webservice {

// Options carried after '#' in the service address; never sent.
struct CallOptions {
  long connectMs = 300;
  long totalMs = 300;
  std::size_t photoMaxBytes = 8u << 20;
};

// The service address split into the address proper and its options. False
// when the address is empty or not valid code-page text.
bool ParseServiceAddress(const char* url, std::string& address, CallOptions& options);

struct Answer {
  int32_t error = 0;  // 0, or a WS_ERR_ value
  long httpStatus = 0;
  std::string body;
};

// GET <address>/<endpoint>?<name>=<value>&... (values UTF-8, percent-encoded).
// Only http and https; no redirects; loopback never through a proxy. A body
// above `maxBytes` fails with WS_ERR_TOO_LARGE.
Answer Get(const std::string& address, const char* endpoint,
           const std::vector<std::pair<std::string, std::string>>& query, const CallOptions& options,
           std::size_t maxBytes);

}  // namespace varnok::webservice

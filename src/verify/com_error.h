#pragma once
// The error the data-access layer raises: an HRESULT-style code and the
// provider's description; and its line in the run log.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "log/run_log.h"

namespace varnok::verify {

struct ComError {
  uint32_t hr = 0;
  std::string description;  // UTF-8
  bool hasDescription = false;  // false when the provider gave none

  ComError() = default;
  ComError(uint32_t code, std::string text) : hr(code), description(std::move(text)), hasDescription(true) {}
};

// The two codes callers outside the data-access layer act on.
inline constexpr uint32_t kHrQueryTimeout = 0x80040E31;  // query time-out
inline constexpr uint32_t kHrFail = 0x80004005;          // unspecified failure: connection lost or unusable

// Writes the error's description at level 100, labelled with the operation.
// Never fails.
void LogComError(std::string_view label, const ComError& error, const log::RunLogOptions& options = {});

}  // namespace varnok::verify

#pragma once
// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for deriving card keys.
#include <array>
#include <cstdint>
#include <string_view>

namespace travik::pcsc {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  void Update(std::string_view s) { Update(s.data(), s.size()); }
  Digest Final();

 private:
  void Block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  std::size_t used_ = 0;
  uint64_t bytes_ = 0;
};

Digest Sha256Of(std::string_view data);
Digest HmacSha256(std::string_view key, std::string_view message);

}  // namespace travik::pcsc

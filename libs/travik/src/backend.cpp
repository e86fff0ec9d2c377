// The backends' way of filling a caller's text buffers.
#include "backend.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace travik {

void PutText(char* dst, std::size_t cap, const std::string& utf8) {
  if (!dst || cap == 0) return;
  std::memset(dst, 0, cap);
  std::string bytes;
  if (!varnok::platform::ToCodePage(varnok::platform::TruncateToCodePageBytes(utf8, cap - 1), bytes)) return;
  std::memcpy(dst, bytes.data(), std::min(bytes.size(), cap - 1));
}

void PutBytes(char* dst, std::size_t cap, const std::string& bytes) {
  if (!dst || cap == 0) return;
  std::memset(dst, 0, cap);
  std::memcpy(dst, bytes.data(), std::min(bytes.size(), cap - 1));
}

}  // namespace travik

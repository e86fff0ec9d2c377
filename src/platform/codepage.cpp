#include "platform/codepage.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>

namespace varnok::platform {
namespace {

bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  result.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = result.data();
  size_t dstLeft = result.size();
  bool ok = true;
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        size_t used = result.size() - dstLeft;
        result.resize(result.size() * 2);
        dst = result.data() + used;
        dstLeft = result.size() - used;
        continue;
      }
      ok = false;  // EILSEQ or EINVAL: a character the other side cannot hold
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return false;
  result.resize(result.size() - dstLeft);
  out = std::move(result);
  return true;
}

// Length of the code-page character that starts with `lead` (GBK family: 1 or 2).
std::size_t LeadLength(unsigned char lead) { return lead >= 0x81 && lead <= 0xFE ? 2 : 1; }

// Length of the UTF-8 sequence that starts with `lead`.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

const std::string& CodePageName() {
  static const std::string name = [] {
    const char* env = std::getenv("VARNOK_CODEPAGE");
    return std::string(env && *env ? env : "GBK");
  }();
  return name;
}

bool ToCodePage(std::string_view utf8, std::string& out) {
  return Convert(CodePageName().c_str(), "UTF-8", utf8, out);
}

bool FromCodePage(std::string_view bytes, std::string& out) {
  return Convert("UTF-8", CodePageName().c_str(), bytes, out);
}

long CodePageLength(std::string_view utf8) {
  std::string cp;
  if (!ToCodePage(utf8, cp)) return -1;
  return static_cast<long>(cp.size());
}

std::string TruncateToCodePageBytes(std::string_view utf8, std::size_t maxBytes) {
  std::size_t used = 0, pos = 0;
  while (pos < utf8.size()) {
    std::size_t n = Utf8Length(static_cast<unsigned char>(utf8[pos]));
    if (pos + n > utf8.size()) break;
    std::string cp;
    if (!ToCodePage(utf8.substr(pos, n), cp)) break;
    if (used + cp.size() > maxBytes) break;
    used += cp.size();
    pos += n;
  }
  return std::string(utf8.substr(0, pos));
}

std::string FromCodePageTruncated(std::string_view bytes, std::size_t maxBytes) {
  std::size_t pos = 0;
  const std::size_t limit = std::min(bytes.size(), maxBytes);
  while (pos < limit) {
    std::size_t n = LeadLength(static_cast<unsigned char>(bytes[pos]));
    if (pos + n > limit) break;
    pos += n;
  }
  std::string out;
  // Convert as much as converts: a broken byte ends the text rather than the read.
  while (pos > 0 && !FromCodePage(bytes.substr(0, pos), out)) {
    std::size_t back = 0, p = 0;
    while (p < pos) { back = p; p += LeadLength(static_cast<unsigned char>(bytes[p])); }
    pos = back;
  }
  return pos == 0 ? std::string() : out;
}

}  // namespace varnok::platform

#include <algorithm>

#include "config/settings.h"
#include "platform/codepage.h"

#ifndef VARNOK_SCRAMBLE_MASK
#define VARNOK_SCRAMBLE_MASK 0xB6, 0x9D, 0xE3, 0x8A, 0xF1, 0xC4
#endif

namespace varnok::config {
namespace {

constexpr std::array<uint8_t, 6> kMask{VARNOK_SCRAMBLE_MASK};
static_assert(kMask.size() == 6, "the scrambling mask has six bytes");

}  // namespace

const std::array<uint8_t, 6>& ScrambleMask() { return kMask; }

int ScrambleText(std::string_view plain, std::string& scrambled) {
  if (plain.empty()) return -1;
  std::string bytes;
  if (!platform::ToCodePage(plain, bytes)) return -1;  // not representable: nothing to store
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]) ^ kMask[i % kMask.size()];
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  std::reverse(out.begin(), out.end());
  scrambled = std::move(out);
  return 0;
}

int UnscrambleText(std::string_view scrambled, std::string& plain) {
  if (scrambled.empty()) return -1;
  std::string text;
  if (!platform::ToCodePage(scrambled, text)) text = std::string(scrambled);
  std::reverse(text.begin(), text.end());
  // Digits by their codes: only 0-9 and upper-case A-F give their values.
  auto digit = [](char c) {
    int code = static_cast<unsigned char>(c);
    return code < 'A' ? code - '0' : code - 55;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    int v = (digit(text[2 * i]) * 16 + digit(text[2 * i + 1])) ^ kMask[i % kMask.size()];
    char b = static_cast<char>(v & 0xFF);
    if (b == '\0') break;  // a zero byte ends the text
    bytes += b;
  }
  std::string utf8;
  if (!platform::FromCodePage(bytes, utf8)) return -1;  // not text in the code page
  plain = std::move(utf8);
  return 0;
}

// Every byte but zero comes back (zero ends a text anyway), so only the
// length can make a text come back different.
ScrambleCheck CheckScrambledValue(std::string_view plain) {
  ScrambleCheck check;
  std::size_t character = 0;
  for (std::size_t i = 0; i < plain.size();) {
    // One UTF-8 character at a time, so that the one past the limit is named.
    const auto lead = static_cast<unsigned char>(plain[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    n = std::min(n, plain.size() - i);
    ++character;
    std::string bytes;
    if (!platform::ToCodePage(plain.substr(i, n), bytes)) {
      check.fit = ScrambleFit::NotInCodePage;
      check.character = character;
      return check;
    }
    check.bytes += bytes.size();
    if (check.fit == ScrambleFit::Fits && check.bytes > kScrambledPlainMaxBytes) {
      check.fit = ScrambleFit::TooLong;
      check.character = character;
    }
    i += n;
  }
  return check;
}

}  // namespace varnok::config

namespace varnok::config {

bool IsScrambledKey(std::string_view section, std::string_view key) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
             return up(x) == up(y);
           });
  };
  if (!same(section, kSectionAutoInput)) return false;
  for (const char* k : {"SERVER", "USER", "CODE", "DBUSER", "DBPWD", "RegCode"})
    if (same(key, k)) return true;
  return false;
}

}  // namespace varnok::config

#pragma once
// Text is UTF-8 inside the program. Where it crosses the settings file, the run
// log or a library's buffers it is in the system code page (GBK unless
// VARNOK_CODEPAGE names another iconv encoding).
#include <string>
#include <string_view>

namespace varnok::platform {

const std::string& CodePageName();

// Both return false, leaving `out` untouched, when a character cannot be
// converted: a caller never gets silently corrupted text.
bool ToCodePage(std::string_view utf8, std::string& out);
bool FromCodePage(std::string_view bytes, std::string& out);

// Bytes `utf8` takes in the code page, or -1 when it cannot be converted.
long CodePageLength(std::string_view utf8);

// The longest leading part of `utf8`, whole characters only, whose code-page
// form fits in `maxBytes`. Characters that cannot be converted end the text.
std::string TruncateToCodePageBytes(std::string_view utf8, std::size_t maxBytes);

// Code-page bytes cut to at most `maxBytes` without splitting a double-byte
// character, then converted to UTF-8 (invalid bytes end the text).
std::string FromCodePageTruncated(std::string_view bytes, std::size_t maxBytes);

}  // namespace varnok::platform

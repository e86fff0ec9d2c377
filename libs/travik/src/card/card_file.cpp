// The card file format.
//
// A card on a reader is the file `card` in the reader's folder: UTF-8 text,
// one `key=value` per line.
//   - Blank lines and lines whose first non-blank character is '#' are
//     ignored. A leading UTF-8 byte-order mark and CR before LF are allowed.
//   - Keys are case-insensitive. Blanks around the key and around the value
//     are dropped. Each key may appear once; an unknown key is an error.
//   - Integers are decimal (optionally signed) or hexadecimal with 0x.
//     Money is in fen.
//
//   key            value                                  default
//   serial         card serial number, 1..0xFFFFFFFF     (required)
//   type           card type, what FindCard gives, 1..255   1
//   kind           card kind (0 or 2: identifies holder)    0
//   customer       customer number                          0
//   cardno         card number                              0
//   status         status byte 0..255 (241 = normal)        241
//   medical        medical type                             0
//   sequence       card sequence number                     0
//   total          total amount, fen                        0
//   account        account purse balance, fen, >= 0         0
//   account_count  account purse use count, >= 0            0
//   subsidy        subsidy purse balance, fen, >= 0         0
//   subsidy_count  subsidy purse use count, >= 0            0
//   name           holder's name                            empty
//   outid          student or staff number                  empty
//   idcard         identity-card number                     empty
//   barcode        library barcode                          empty
//   asn            card application text                    empty
//   samtermid      SAM terminal id, 16 hex digits (8 bytes) zeros
//   sysid          card-system id the card was issued for   0
//   cardkey        card key the card was issued for         the built-in key
//   failure        every read fails with this text          (reads succeed)
//
// Texts must be valid UTF-8 that the code page can hold, on one line (the
// card tool refuses a value with a line break); they are cut to the
// reader's buffer sizes (whole characters) when read. A file that breaks any
// of these rules is malformed: the card is there, but reading it fails with a
// text naming the line and the fault.
#include "card/card_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace travik {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

enum class Kind { Serial, Integer, Text, OptText, SamId };

struct FieldDef {
  const char* key;
  Kind kind;
  int64_t min, max;
  int32_t Card::*intMember;
  std::string Card::*textMember;
};

const std::vector<FieldDef>& Fields() {
  static const std::vector<FieldDef> defs = {
      {"serial", Kind::Serial, 1, 0xFFFFFFFFll, nullptr, nullptr},
      {"type", Kind::Integer, 1, 255, &Card::type, nullptr},
      {"kind", Kind::Integer, kInt32Min, kInt32Max, &Card::kind, nullptr},
      {"customer", Kind::Integer, kInt32Min, kInt32Max, &Card::customer, nullptr},
      {"cardno", Kind::Integer, kInt32Min, kInt32Max, &Card::cardNo, nullptr},
      {"status", Kind::Integer, 0, 255, &Card::status, nullptr},
      {"medical", Kind::Integer, kInt32Min, kInt32Max, &Card::medical, nullptr},
      {"sequence", Kind::Integer, kInt32Min, kInt32Max, &Card::sequence, nullptr},
      {"total", Kind::Integer, kInt32Min, kInt32Max, &Card::total, nullptr},
      {"account", Kind::Integer, 0, kInt32Max, &Card::account, nullptr},
      {"account_count", Kind::Integer, 0, kInt32Max, &Card::accountCount, nullptr},
      {"subsidy", Kind::Integer, 0, kInt32Max, &Card::subsidy, nullptr},
      {"subsidy_count", Kind::Integer, 0, kInt32Max, &Card::subsidyCount, nullptr},
      {"name", Kind::Text, 0, 0, nullptr, &Card::name},
      {"outid", Kind::Text, 0, 0, nullptr, &Card::outId},
      {"idcard", Kind::Text, 0, 0, nullptr, &Card::idCard},
      {"barcode", Kind::Text, 0, 0, nullptr, &Card::barcode},
      {"asn", Kind::Text, 0, 0, nullptr, &Card::asn},
      {"samtermid", Kind::SamId, 0, 0, nullptr, nullptr},
      {"sysid", Kind::Integer, kInt32Min, kInt32Max, &Card::sysId, nullptr},
      {"cardkey", Kind::OptText, 0, 0, nullptr, nullptr},
      {"failure", Kind::OptText, 0, 0, nullptr, nullptr},
  };
  return defs;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const FieldDef* FindField(std::string_view key) {
  const std::string k = Lower(key);
  for (const auto& f : Fields())
    if (k == f.key) return &f;
  return nullptr;
}

bool ParseInteger(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  bool negative = false;
  std::size_t pos = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    pos = 2;
  } else if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos >= text.size()) return false;
  int64_t v = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    if (v > (int64_t{1} << 40)) return false;  // far beyond any field's range
  }
  value = negative ? -v : v;
  return true;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c >> 5) == 0x6) { n = 2; cp = c & 0x1F; }
    else if ((c >> 4) == 0xE) { n = 3; cp = c & 0x0F; }
    else if ((c >> 3) == 0x1E) { n = 4; cp = c & 0x07; }
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

const std::vector<std::string>& FieldNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& f : Fields()) n.emplace_back(f.key);
    return n;
  }();
  return names;
}

bool SetField(Card& card, std::string_view key, std::string_view value, std::string& error) {
  const FieldDef* f = FindField(key);
  if (!f) {
    error = "未知字段 " + std::string(key);
    return false;
  }
  switch (f->kind) {
    case Kind::Serial:
    case Kind::Integer: {
      int64_t v = 0;
      if (!ParseInteger(value, v)) {
        error = std::string(f->key) + " 不是整数";
        return false;
      }
      if (v < f->min || v > f->max) {
        error = std::string(f->key) + " 超出范围 " + std::to_string(f->min) + ".." + std::to_string(f->max);
        return false;
      }
      if (f->kind == Kind::Serial) card.serial = static_cast<uint32_t>(v);
      else card.*(f->intMember) = static_cast<int32_t>(v);
      return true;
    }
    case Kind::Text:
    case Kind::OptText: {
      if (!ValidUtf8(value)) {
        error = std::string(f->key) + " 不是UTF-8文本";
        return false;
      }
      // One line per field: a line break would start lines of its own.
      if (value.find('\n') != std::string_view::npos) {
        error = std::string(f->key) + " 含有换行";
        return false;
      }
      if (value.find('\0') != std::string_view::npos || varnok::platform::CodePageLength(value) < 0) {
        error = std::string(f->key) + " 含有代码页无法表示的字符";
        return false;
      }
      if (f->kind == Kind::Text) card.*(f->textMember) = std::string(value);
      else if (std::strcmp(f->key, "cardkey") == 0) card.cardKey = std::string(value);
      else card.failure = value.empty() ? std::string("读卡失败") : std::string(value);
      return true;
    }
    case Kind::SamId: {
      if (value.size() != 16) {
        error = "samtermid 须为16位十六进制数";
        return false;
      }
      std::array<uint8_t, 8> id{};
      for (std::size_t i = 0; i < 8; ++i) {
        int64_t b = 0;
        if (!ParseInteger("0x" + std::string(value.substr(i * 2, 2)), b)) {
          error = "samtermid 须为16位十六进制数";
          return false;
        }
        id[i] = static_cast<uint8_t>(b);
      }
      card.samTermId = id;
      return true;
    }
  }
  return false;
}

ParseResult ParseCard(std::string_view bytes) {
  ParseResult r;
  if (bytes.size() > kCardFileMaxBytes) {
    r.error = "卡数据错误: 文件过大";
    return r;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string> seen;
  std::string failure;
  int failureLine = 0;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = Trim(bytes.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    if (failureLine) {
      // Past the first fault only the serial is still of interest: FindCard
      // reports a malformed card under its own serial when it can.
      const std::size_t eq = line.find('=');
      Card scratch;
      std::string ignored;
      if (!r.serial && eq != std::string_view::npos && Lower(Trim(line.substr(0, eq))) == "serial" &&
          SetField(scratch, "serial", Trim(line.substr(eq + 1)), ignored))
        r.serial = scratch.serial;
      continue;
    }
    auto fail = [&](const std::string& why) {
      failure = why;
      failureLine = lineNo;
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fail("缺少等号");
      continue;
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) {
      fail("缺少字段名");
      continue;
    }
    const FieldDef* f = FindField(key);
    if (!f) {
      // Keep the quoted key short and printable.
      std::string shown = ValidUtf8(key) ? varnok::platform::TruncateToCodePageBytes(key, 24) : std::string("?");
      fail("未知字段 " + shown);
      continue;
    }
    if (std::find(seen.begin(), seen.end(), f->key) != seen.end()) {
      fail(std::string("字段 ") + f->key + " 重复");
      continue;
    }
    seen.emplace_back(f->key);
    std::string why;
    if (!SetField(r.card, key, value, why)) {
      fail(why);
      continue;
    }
    if (f->kind == Kind::Serial) r.serial = r.card.serial;
  }
  if (failureLine) {
    r.error = "卡数据错误(第" + std::to_string(failureLine) + "行): " + failure;
    r.error = varnok::platform::TruncateToCodePageBytes(r.error, 127);
    return r;
  }
  if (std::find(seen.begin(), seen.end(), std::string("serial")) == seen.end()) {
    r.error = "卡数据错误: 缺少 serial";
    return r;
  }
  r.ok = true;
  return r;
}

std::string FormatCard(const Card& c) {
  std::string out;
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  };
  auto num = [&line](const char* key, int32_t v) { line(key, std::to_string(v)); };
  line("serial", Hex8(c.serial));
  num("type", c.type);
  num("kind", c.kind);
  num("customer", c.customer);
  num("cardno", c.cardNo);
  num("status", c.status);
  num("medical", c.medical);
  num("sequence", c.sequence);
  num("total", c.total);
  num("account", c.account);
  num("account_count", c.accountCount);
  num("subsidy", c.subsidy);
  num("subsidy_count", c.subsidyCount);
  line("name", c.name);
  line("outid", c.outId);
  line("idcard", c.idCard);
  line("barcode", c.barcode);
  line("asn", c.asn);
  if (c.samTermId) {
    std::string hex;
    char b[4];
    for (uint8_t x : *c.samTermId) {
      std::snprintf(b, sizeof b, "%02X", x);
      hex += b;
    }
    line("samtermid", hex);
  }
  num("sysid", c.sysId);
  if (c.cardKey) line("cardkey", *c.cardKey);
  if (c.failure) line("failure", *c.failure);
  return out;
}

std::string ReplaceFields(std::string_view original,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<bool> done(fields.size(), false);
  std::string out;
  std::size_t pos = 0;
  while (pos < original.size()) {
    std::size_t end = original.find('\n', pos);
    const bool hasNewline = end != std::string_view::npos;
    if (!hasNewline) end = original.size();
    std::string_view raw = original.substr(pos, end - pos);
    pos = hasNewline ? end + 1 : end;
    std::string_view body = raw;
    const bool cr = !body.empty() && body.back() == '\r';
    if (cr) body.remove_suffix(1);
    std::string_view t = Trim(body);
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t = Trim(t.substr(3));
    bool replaced = false;
    const std::size_t eq = t.find('=');
    if (!t.empty() && t.front() != '#' && eq != std::string_view::npos) {
      const std::string key = Lower(Trim(t.substr(0, eq)));
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!done[i] && key == fields[i].first) {
          // Keep a byte-order mark that started the file.
          if (out.empty() && raw.substr(0, 3) == "\xEF\xBB\xBF") out += "\xEF\xBB\xBF";
          out += fields[i].first + "=" + fields[i].second;
          if (cr) out += '\r';
          done[i] = true;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += raw;
    if (hasNewline) out += '\n';
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (done[i]) continue;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += fields[i].first + "=" + fields[i].second + "\n";
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error, bool* missing,
                   std::size_t maxBytes, FileIdentity* identity) {
  if (missing) *missing = false;
  // Non-blocking, so that a FIFO put where a file belongs cannot hang the
  // caller; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ::close(fd);
    return false;
  }
  if (identity) *identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > maxBytes) {
      data.resize(maxBytes + 1);  // enough for the caller to see it is too large
      break;
    }
  }
  ::close(fd);
  out = std::move(data);
  return true;
}

bool WriteTemporary(const std::string& path, std::string_view bytes, TemporaryFile& out, std::string& error) {
  const std::size_t slash = path.rfind('/');
  out.dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file is locked while it is ours: a sweep of leftovers
  // (RemoveLeftoverTemporaries) takes only one nobody holds. Should a sweep
  // have removed ours before we locked it, we start again with a new one.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    out.path = out.dir + "/." + base + ".tmp-XXXXXX";
    fd = ::mkostemp(out.path.data(), O_CLOEXEC);
    if (fd < 0) {
      error = std::string("cannot create a temporary file in ") + out.dir + ": " + std::strerror(errno);
      return false;
    }
    struct stat mine {}, named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::stat(out.path.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      break;
    ::close(fd);
    fd = -1;
    // A sweep wins only in the moment between creating the file and locking
    // it; a program opening the reader over and over can win that a few times
    // running on a loaded machine.
    if (attempt >= 99) {
      error = "cannot keep a temporary file in " + out.dir;
      return false;
    }
  }
  out.fd = fd;
  auto failWith = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    DiscardTemporary(out);
    return false;
  };
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) return failWith("cannot set the permissions of " + out.path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWith("cannot write " + out.path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failWith("cannot flush " + out.path);
  return true;
}

void DiscardTemporary(TemporaryFile& t) {
  if (t.fd < 0) return;
  // Only our own file goes: after an exchange of names another file may bear
  // the temporary name.
  struct stat mine {}, named {};
  if (::fstat(t.fd, &mine) == 0 && ::lstat(t.path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    ::unlink(t.path.c_str());
  ::close(t.fd);
  t.fd = -1;
}

void SyncFolder(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  TemporaryFile t;
  if (!WriteTemporary(path, bytes, t, error)) return false;
  // Still locked through the rename; closing afterwards lets go.
  if (::rename(t.path.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    DiscardTemporary(t);
    return false;
  }
  const int fd = t.fd;
  t.fd = -1;
  if (::close(fd) != 0) {
    error = "cannot close " + path + ": " + std::strerror(errno);
    return false;
  }
  SyncFolder(t.dir);
  return true;
}

}  // namespace travik

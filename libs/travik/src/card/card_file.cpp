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
#include <cstdio>

#include "card/card_fields.h"
#include "card/card_text.h"
#include "platform/codepage.h"

namespace travik {
namespace {

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Reads a card file line by line: the fields up to the first fault, and
// past it only the serial.
class CardParser {
 public:
  void Line(std::string_view line, int lineNo) {
    if (line.empty() || line.front() == '#') return;
    if (failureLine_) return SerialAfterFault(line);
    std::string why = Field(line);
    if (!why.empty()) {
      failure_ = std::move(why);
      failureLine_ = lineNo;
    }
  }

  ParseResult Result() && {
    if (failureLine_) {
      r_.error = "卡数据错误(第" + std::to_string(failureLine_) + "行): " + failure_;
      r_.error = varnok::platform::TruncateToCodePageBytes(r_.error, 127);
      return std::move(r_);
    }
    if (std::find(seen_.begin(), seen_.end(), std::string("serial")) == seen_.end()) {
      r_.error = "卡数据错误: 缺少 serial";
      return std::move(r_);
    }
    r_.ok = true;
    return std::move(r_);
  }

 private:
  // One `key=value` line into the card; the fault, or empty.
  std::string Field(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "缺少等号";
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) return "缺少字段名";
    const FieldDef* f = FindField(key);
    // Keep the quoted key short and printable.
    if (!f) return "未知字段 " + (ValidUtf8(key) ? varnok::platform::TruncateToCodePageBytes(key, 24) : "?");
    if (std::find(seen_.begin(), seen_.end(), f->key) != seen_.end()) return std::string("字段 ") + f->key + " 重复";
    seen_.emplace_back(f->key);
    std::string why;
    if (!SetField(r_.card, key, value, why)) return why;
    if (f->kind == FieldKind::Serial) r_.serial = r_.card.serial;
    return {};
  }

  // Past the first fault only the serial is still of interest: FindCard
  // reports a malformed card under its own serial when it can.
  void SerialAfterFault(std::string_view line) {
    const std::size_t eq = line.find('=');
    Card scratch;
    std::string ignored;
    if (!r_.serial && eq != std::string_view::npos && Lower(Trim(line.substr(0, eq))) == "serial" &&
        SetField(scratch, "serial", Trim(line.substr(eq + 1)), ignored))
      r_.serial = scratch.serial;
  }

  ParseResult r_;
  std::vector<std::string> seen_;
  std::string failure_;
  int failureLine_ = 0;
};

}  // namespace

ParseResult ParseCard(std::string_view bytes) {
  if (bytes.size() > kCardFileMaxBytes) {
    ParseResult r;
    r.error = "卡数据错误: 文件过大";
    return r;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  CardParser parser;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    parser.Line(Trim(bytes.substr(pos, end - pos)), ++lineNo);
    pos = end + 1;
  }
  return std::move(parser).Result();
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

}  // namespace travik

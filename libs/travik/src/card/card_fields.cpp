#include "card/card_fields.h"

#include <cstring>
#include <limits>
#include <vector>

#include "card/card_text.h"
#include "card/results.h"
#include "platform/codepage.h"

namespace travik {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

const std::vector<FieldDef>& Fields() {
  static const std::vector<FieldDef> defs = {
      {"serial", FieldKind::Serial, 1, 0xFFFFFFFFll, nullptr, nullptr},
      {"type", FieldKind::Integer, 1, 255, &Card::type, nullptr},
      {"kind", FieldKind::Integer, kInt32Min, kInt32Max, &Card::kind, nullptr},
      {"customer", FieldKind::Integer, kInt32Min, kInt32Max, &Card::customer, nullptr},
      {"cardno", FieldKind::Integer, kInt32Min, kInt32Max, &Card::cardNo, nullptr},
      {"status", FieldKind::Integer, 0, 255, &Card::status, nullptr},
      {"medical", FieldKind::Integer, kInt32Min, kInt32Max, &Card::medical, nullptr},
      {"sequence", FieldKind::Integer, kInt32Min, kInt32Max, &Card::sequence, nullptr},
      {"total", FieldKind::Integer, kInt32Min, kInt32Max, &Card::total, nullptr},
      {"account", FieldKind::Integer, 0, kInt32Max, &Card::account, nullptr},
      {"account_count", FieldKind::Integer, 0, kInt32Max, &Card::accountCount, nullptr},
      {"subsidy", FieldKind::Integer, 0, kInt32Max, &Card::subsidy, nullptr},
      {"subsidy_count", FieldKind::Integer, 0, kInt32Max, &Card::subsidyCount, nullptr},
      {"name", FieldKind::Text, 0, 0, nullptr, &Card::name},
      {"outid", FieldKind::Text, 0, 0, nullptr, &Card::outId},
      {"idcard", FieldKind::Text, 0, 0, nullptr, &Card::idCard},
      {"barcode", FieldKind::Text, 0, 0, nullptr, &Card::barcode},
      {"asn", FieldKind::Text, 0, 0, nullptr, &Card::asn},
      {"samtermid", FieldKind::SamId, 0, 0, nullptr, nullptr},
      {"sysid", FieldKind::Integer, kInt32Min, kInt32Max, &Card::sysId, nullptr},
      {"cardkey", FieldKind::OptText, 0, 0, nullptr, nullptr},
      {"failure", FieldKind::OptText, 0, 0, nullptr, nullptr},
  };
  return defs;
}

}  // namespace

const FieldDef* FindField(std::string_view key) {
  const std::string k = Lower(key);
  for (const auto& f : Fields())
    if (k == f.key) return &f;
  return nullptr;
}

const std::vector<std::string>& FieldNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& f : Fields()) n.emplace_back(f.key);
    return n;
  }();
  return names;
}

namespace {

bool SetInteger(Card& card, const FieldDef& f, std::string_view value, std::string& error) {
  int64_t v = 0;
  if (!ParseInteger(value, v)) {
    error = std::string(f.key) + " 不是整数";
    return false;
  }
  if (v < f.min || v > f.max) {
    error = std::string(f.key) + " 超出范围 " + std::to_string(f.min) + ".." + std::to_string(f.max);
    return false;
  }
  if (f.kind == FieldKind::Serial) card.serial = static_cast<uint32_t>(v);
  else card.*(f.intMember) = static_cast<int32_t>(v);
  return true;
}

bool SetText(Card& card, const FieldDef& f, std::string_view value, std::string& error) {
  if (!ValidUtf8(value)) {
    error = std::string(f.key) + " 不是UTF-8文本";
    return false;
  }
  // One line per field: a line break would start lines of its own.
  if (value.find('\n') != std::string_view::npos) {
    error = std::string(f.key) + " 含有换行";
    return false;
  }
  if (value.find('\0') != std::string_view::npos || varnok::platform::CodePageLength(value) < 0) {
    error = std::string(f.key) + " 含有代码页无法表示的字符";
    return false;
  }
  if (f.kind == FieldKind::Text) card.*(f.textMember) = std::string(value);
  else if (std::strcmp(f.key, "cardkey") == 0) card.cardKey = std::string(value);
  else card.failure = value.empty() ? std::string(kWhyReadFailed) : std::string(value);
  return true;
}

bool SetSamId(Card& card, std::string_view value, std::string& error) {
  std::array<uint8_t, 8> id{};
  bool ok = value.size() == 16;
  for (std::size_t i = 0; ok && i < 8; ++i) {
    int64_t b = 0;
    ok = ParseInteger("0x" + std::string(value.substr(i * 2, 2)), b);
    id[i] = static_cast<uint8_t>(b);
  }
  if (!ok) {
    error = "samtermid 须为16位十六进制数";
    return false;
  }
  card.samTermId = id;
  return true;
}

}  // namespace

bool SetField(Card& card, std::string_view key, std::string_view value, std::string& error) {
  const FieldDef* f = FindField(key);
  if (!f) {
    error = "未知字段 " + std::string(key);
    return false;
  }
  switch (f->kind) {
    case FieldKind::Serial:
    case FieldKind::Integer:
      return SetInteger(card, *f, value, error);
    case FieldKind::Text:
    case FieldKind::OptText:
      return SetText(card, *f, value, error);
    case FieldKind::SamId:
      return SetSamId(card, value, error);
  }
  return false;
}

}  // namespace travik

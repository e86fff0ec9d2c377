#include "pcsc/card_layout.h"

#include <algorithm>
#include <set>

#include "pcsc/sha256.h"

namespace travik::pcsc {
namespace {

constexpr uint8_t kBasicMagic0 = 'V', kBasicMagic1 = 'K', kLayoutVersion = 1;

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t GetI32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

std::optional<CardSize> CardSizeFromAtr(const Bytes& atr) {
  static const uint8_t rid[] = {0xA0, 0x00, 0x00, 0x03, 0x06};
  const auto it = std::search(atr.begin(), atr.end(), std::begin(rid), std::end(rid));
  if (it == atr.end()) return std::nullopt;
  const std::size_t pos = static_cast<std::size_t>(it - atr.begin()) + sizeof rid;  // standard byte
  if (pos + 2 >= atr.size()) return std::nullopt;
  if (atr[pos + 1] != 0x00) return std::nullopt;
  if (atr[pos + 2] == 0x01) return CardSize::Classic1K;
  if (atr[pos + 2] == 0x02) return CardSize::Classic4K;
  return std::nullopt;
}

int FourBlockSectors(CardSize size) { return size == CardSize::Classic1K ? 16 : 32; }

std::vector<int> DataBlocks(int sector) {
  if (sector == 0) return {1, 2};
  return {sector * 4, sector * 4 + 1, sector * 4 + 2};
}

int NormalizeCardMode(int32_t mode) { return ((mode % 3) + 3) % 3; }

std::array<int, 5> AreaSectors(const CardSetup& s) {
  return {s.addr0, s.addr1, s.addr2, s.addr2 + 1, s.addr2 + 2};
}

std::string CheckSetup(const CardSetup& s, CardSize size) {
  const int sectors = FourBlockSectors(size);
  const char* const names[] = {"基本区(Addr0)", "金额区(Addr1)", "扩展区(Addr2)", "扩展区(Addr2)", "扩展区(Addr2)"};
  const auto area = AreaSectors(s);
  for (std::size_t i = 0; i < area.size(); ++i)
    if (area[i] < 0 || area[i] >= sectors)
      return std::string("卡区设置错误: ") + names[i] + "超出卡片扇区范围(0-" + std::to_string(sectors - 1) + ")";
  if (s.addr0 == s.addr1) return "卡区设置错误: 基本区与金额区重叠";
  for (int k = 0; k < 3; ++k) {
    if (s.addr0 == s.addr2 + k) return "卡区设置错误: 基本区与扩展区重叠";
    if (s.addr1 == s.addr2 + k) return "卡区设置错误: 金额区与扩展区重叠";
  }
  return {};
}

SectorKeys DeriveKeys(std::string_view cardKey, int mode, uint32_t uid, int sector) {
  mode = NormalizeCardMode(mode);
  if (mode == 0) uid = 0;
  if (mode != 2) sector = 0;
  const char message[] = {'V',
                          'K',
                          static_cast<char>(mode),
                          static_cast<char>(uid >> 24),
                          static_cast<char>(uid >> 16),
                          static_cast<char>(uid >> 8),
                          static_cast<char>(uid),
                          static_cast<char>(sector >> 8),
                          static_cast<char>(sector)};
  const Digest mac = HmacSha256(cardKey, std::string_view(message, sizeof message));
  SectorKeys k;
  std::copy(mac.begin(), mac.begin() + 6, k.a.begin());
  std::copy(mac.begin() + 6, mac.begin() + 12, k.b.begin());
  return k;
}

uint16_t Crc16(const uint8_t* data, std::size_t size) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// Basic area: 0-1 "VK", 2 version, 3 kind, 4 status, 5 zero, 6 sysId,
// 10 customer, 14 card number, 18 medical type, 22 sequence, 26 total,
// 30 CRC of bytes 0-29. Integers little-endian.
Bytes EncodeBasic(const BasicRecord& r) {
  Bytes b(kBasicBytes, 0);
  b[0] = kBasicMagic0;
  b[1] = kBasicMagic1;
  b[2] = kLayoutVersion;
  b[3] = static_cast<uint8_t>(r.kind);
  b[4] = static_cast<uint8_t>(r.status);
  PutI32(&b[6], r.sysId);
  PutI32(&b[10], r.customer);
  PutI32(&b[14], r.cardNo);
  PutI32(&b[18], r.medical);
  PutI32(&b[22], r.sequence);
  PutI32(&b[26], r.total);
  PutU16(&b[30], Crc16(b.data(), 30));
  return b;
}

bool DecodeBasic(const Bytes& b, BasicRecord& r, std::string& why) {
  if (b.size() != kBasicBytes || b[0] != kBasicMagic0 || b[1] != kBasicMagic1) {
    why = "卡数据错误: 未发行的卡(无基本信息)";
    return false;
  }
  if (GetU16(&b[30]) != Crc16(b.data(), 30)) {
    why = "卡数据错误: 基本信息校验错";
    return false;
  }
  if (b[2] != kLayoutVersion) {
    why = "卡数据错误: 不支持的卡格式版本 " + std::to_string(b[2]);
    return false;
  }
  r.kind = b[3];
  r.status = b[4];
  r.sysId = GetI32(&b[6]);
  r.customer = GetI32(&b[10]);
  r.cardNo = GetI32(&b[14]);
  r.medical = GetI32(&b[18]);
  r.sequence = GetI32(&b[22]);
  r.total = GetI32(&b[26]);
  return true;
}

// Purse block: 0 account, 4 subsidy (i32), 8 account count, 10 subsidy
// count, 12 generation (u16), 14 CRC of bytes 0-13.
Bytes EncodePurse(const PurseState& s) {
  Bytes b(kBlockSize, 0);
  PutI32(&b[0], s.account);
  PutI32(&b[4], s.subsidy);
  PutU16(&b[8], s.accountCount);
  PutU16(&b[10], s.subsidyCount);
  PutU16(&b[12], s.generation);
  PutU16(&b[14], Crc16(b.data(), 14));
  return b;
}

std::optional<PurseState> DecodePurse(const uint8_t* b) {
  if (GetU16(&b[14]) != Crc16(b, 14)) return std::nullopt;
  PurseState s;
  s.account = GetI32(&b[0]);
  s.subsidy = GetI32(&b[4]);
  s.accountCount = GetU16(&b[8]);
  s.subsidyCount = GetU16(&b[10]);
  s.generation = GetU16(&b[12]);
  if (s.account < 0 || s.subsidy < 0) return std::nullopt;
  return s;
}

int CurrentPurseBlock(const std::optional<PurseState>& first, const std::optional<PurseState>& second) {
  if (first && second) return static_cast<int16_t>(second->generation - first->generation) > 0 ? 1 : 0;
  if (first) return 0;
  if (second) return 1;
  return -1;
}

// Extended area (7 blocks, 112 bytes): 0 version, then name, outId, idCard,
// barcode, asn, each a length byte and that many code-page bytes; zeros; the
// last two bytes the CRC of bytes 0-109.
bool EncodeExtended(const ExtendedTexts& t, Bytes& out) {
  const std::pair<const std::string*, std::size_t> texts[] = {
      {&t.name, kNameMax}, {&t.outId, kOutIdMax}, {&t.idCard, kIdCardMax}, {&t.barcode, kBarcodeMax}, {&t.asn, kAsnMax}};
  Bytes b(kExtendedBlocks * kBlockSize, 0);
  std::size_t pos = 0;
  b[pos++] = kLayoutVersion;
  for (const auto& [text, max] : texts) {
    if (text->size() > max || text->find('\0') != std::string::npos) return false;
    b[pos++] = static_cast<uint8_t>(text->size());
    std::copy(text->begin(), text->end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += text->size();
  }
  PutU16(&b[b.size() - 2], Crc16(b.data(), b.size() - 2));
  out = std::move(b);
  return true;
}

bool DecodeExtended(const Bytes& b, ExtendedTexts& t, std::string& why) {
  if (b.size() != kExtendedBlocks * kBlockSize || GetU16(&b[b.size() - 2]) != Crc16(b.data(), b.size() - 2)) {
    why = "卡数据错误: 扩展信息校验错";
    return false;
  }
  if (b[0] != kLayoutVersion) {
    why = "卡数据错误: 不支持的卡格式版本 " + std::to_string(b[0]);
    return false;
  }
  const std::pair<std::string*, std::size_t> texts[] = {
      {&t.name, kNameMax}, {&t.outId, kOutIdMax}, {&t.idCard, kIdCardMax}, {&t.barcode, kBarcodeMax}, {&t.asn, kAsnMax}};
  std::size_t pos = 1;
  for (const auto& [text, max] : texts) {
    const std::size_t n = b[pos++];
    if (n > max || pos + n > b.size() - 2) {
      why = "卡数据错误: 扩展信息长度错";
      return false;
    }
    text->assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    if (text->find('\0') != std::string::npos) {
      why = "卡数据错误: 扩展信息含有零字节";
      return false;
    }
    pos += n;
  }
  return true;
}

}  // namespace travik::pcsc

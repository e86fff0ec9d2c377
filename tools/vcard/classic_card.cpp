#include "classic_card.h"

#include <algorithm>

namespace vcard {
namespace {

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kNotAuthenticated = 0x6982;
constexpr uint16_t kNotAllowed = 0x6986;
constexpr uint16_t kNoSuchBlock = 0x6A82;
constexpr uint16_t kWrongP1P2 = 0x6B00;
constexpr uint16_t kUnknownIns = 0x6D00;
constexpr uint16_t kUnknownClass = 0x6E00;
constexpr uint16_t kAuthFailed = 0x6300;

const uint8_t kTransportAccess[4] = {0xFF, 0x07, 0x80, 0x69};

}  // namespace

int BlockCount(Size size) { return size == Size::Classic1K ? 64 : 256; }

int SectorCount(Size size) { return size == Size::Classic1K ? 16 : 40; }

int SectorOfBlock(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }

int TrailerOfSector(int sector) { return sector < 32 ? sector * 4 + 3 : 128 + (sector - 32) * 16 + 15; }

ClassicCard::ClassicCard(uint32_t uid, Size size) : size_(size), memory_(BlockCount(size) * kBlockSize, 0) {
  memory_[0] = static_cast<uint8_t>(uid >> 24);
  memory_[1] = static_cast<uint8_t>(uid >> 16);
  memory_[2] = static_cast<uint8_t>(uid >> 8);
  memory_[3] = static_cast<uint8_t>(uid);
  memory_[4] = memory_[0] ^ memory_[1] ^ memory_[2] ^ memory_[3];  // BCC
  memory_[5] = size == Size::Classic1K ? 0x08 : 0x18;              // SAK
  memory_[6] = size == Size::Classic1K ? 0x04 : 0x02;              // ATQA
  memory_[7] = 0x00;
  for (int s = 0; s < SectorCount(size); ++s) {
    uint8_t* t = &memory_[TrailerOfSector(s) * kBlockSize];
    std::copy(kTransportKey.begin(), kTransportKey.end(), t);
    std::copy(kTransportAccess, kTransportAccess + 4, t + 6);
    std::copy(kTransportKey.begin(), kTransportKey.end(), t + 10);
  }
}

std::optional<ClassicCard> ClassicCard::FromImage(const Bytes& image) {
  Size size;
  if (image.size() == 1024)
    size = Size::Classic1K;
  else if (image.size() == 4096)
    size = Size::Classic4K;
  else
    return std::nullopt;
  ClassicCard card(0, size);
  card.memory_ = image;
  return card;
}

uint32_t ClassicCard::Uid() const {
  return static_cast<uint32_t>(memory_[0]) << 24 | static_cast<uint32_t>(memory_[1]) << 16 |
         static_cast<uint32_t>(memory_[2]) << 8 | memory_[3];
}

Bytes ClassicCard::Atr() const {
  // Storage card ATR of a PC/SC contactless reader: RID A0 00 00 03 06,
  // standard 03 (ISO 14443 A part 3), card name 00 01 (1K) or 00 02 (4K).
  Bytes atr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03,
               0x00, static_cast<uint8_t>(size_ == Size::Classic1K ? 0x01 : 0x02), 0x00, 0x00, 0x00, 0x00};
  uint8_t tck = 0;
  for (std::size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
  atr.push_back(tck);
  return atr;
}

void ClassicCard::Reset() { authSector_.reset(); }

Bytes ClassicCard::Status(uint16_t sw) const { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

bool ClassicCard::KeyMatches(int sector, bool keyB, const Key& key) const {
  const uint8_t* t = &memory_[TrailerOfSector(sector) * kBlockSize] + (keyB ? 10 : 0);
  return std::equal(key.begin(), key.end(), t);
}

bool ClassicCard::IsWrite(const Bytes& apdu) { return apdu.size() >= 2 && apdu[0] == 0xFF && apdu[1] == 0xD6; }

Bytes ClassicCard::Process(const Bytes& apdu) {
  if (apdu.size() < 4) return Status(kWrongLength);
  if (apdu[0] != 0xFF) return Status(kUnknownClass);
  const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  const int blocks = BlockCount(size_);
  switch (ins) {
    case 0xCA: {  // get UID
      if (apdu.size() != 5) return Status(kWrongLength);
      if (p1 != 0x00 || p2 != 0x00) return Status(kWrongP1P2);
      Bytes r(memory_.begin(), memory_.begin() + 4);
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0x82: {  // load key
      if (p1 != 0x00 || p2 > 1) return Status(kWrongP1P2);
      if (apdu.size() != 11 || apdu[4] != 6) return Status(kWrongLength);
      Key k;
      std::copy(apdu.begin() + 5, apdu.end(), k.begin());
      slots_[p2] = k;
      return Status(kOk);
    }
    case 0x86: {  // general authenticate
      if (p1 != 0x00 || p2 != 0x00) return Status(kWrongP1P2);
      if (apdu.size() != 10 || apdu[4] != 5 || apdu[5] != 0x01) return Status(kWrongLength);
      const int block = static_cast<int>(apdu[6]) << 8 | apdu[7];
      const uint8_t type = apdu[8], slot = apdu[9];
      if (block >= blocks) return Status(kNoSuchBlock);
      if ((type != 0x60 && type != 0x61) || slot > 1) return Status(kWrongP1P2);
      if (!slots_[slot]) return Status(kNotAllowed);
      authSector_.reset();
      const int sector = SectorOfBlock(block);
      if (!KeyMatches(sector, type == 0x61, *slots_[slot])) return Status(kAuthFailed);
      authSector_ = sector;
      return Status(kOk);
    }
    case 0xB0: {  // read binary
      if (apdu.size() != 5) return Status(kWrongLength);
      if (p1 != 0x00) return Status(kWrongP1P2);
      if (apdu[4] != kBlockSize) return Status(kWrongLength);
      const int block = p2;
      if (block >= blocks) return Status(kNoSuchBlock);
      if (authSector_ != SectorOfBlock(block)) return Status(kNotAuthenticated);
      Bytes r(memory_.begin() + block * kBlockSize, memory_.begin() + (block + 1) * kBlockSize);
      if (block == TrailerOfSector(SectorOfBlock(block))) std::fill(r.begin(), r.begin() + 6, 0);
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0xD6: {  // update binary
      if (p1 != 0x00) return Status(kWrongP1P2);
      if (apdu.size() != 5 + kBlockSize || apdu[4] != kBlockSize) return Status(kWrongLength);
      const int block = p2;
      if (block >= blocks) return Status(kNoSuchBlock);
      if (authSector_ != SectorOfBlock(block)) return Status(kNotAuthenticated);
      if (block == 0) return Status(kNotAllowed);
      std::copy(apdu.begin() + 5, apdu.end(), memory_.begin() + block * kBlockSize);
      return Status(kOk);
    }
    case 0x00: {  // reader control: the buzzer
      if (p1 != 0x40) return Status(kWrongP1P2);
      if (apdu.size() != 9 || apdu[4] != 4) return Status(kWrongLength);
      const int times = std::max<int>(1, apdu[7]);
      beeps_ += times;
      beepMs_ += times * apdu[5] * 100;
      return Status(kOk);
    }
    default:
      return Status(kUnknownIns);
  }
}

}  // namespace vcard

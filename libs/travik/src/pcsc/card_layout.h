#pragma once
// The layout of a card on a PC/SC reader: a MIFARE Classic 1K or 4K card, its
// three areas in the sectors the set-up names, the purse blocks, the keys.
// libs/travik/README.md describes the same layout for people; this file and
// that one must agree.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travik::pcsc {

using Bytes = std::vector<uint8_t>;
using Key6 = std::array<uint8_t, 6>;

inline constexpr std::size_t kBlockSize = 16;
inline constexpr Key6 kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Access bits written into every trailer we write: key A may do everything
// (the transport configuration), so the card keeps working with one key.
inline constexpr std::array<uint8_t, 4> kAccessBits = {0xFF, 0x07, 0x80, 0x69};

enum class CardSize { Classic1K, Classic4K };

// The card's size from the answer to reset a PC/SC reader reports for a
// storage card (RID A0 00 00 03 06, card name 00 01 = 1K, 00 02 = 4K);
// nothing for any other card.
std::optional<CardSize> CardSizeFromAtr(const Bytes& atr);

// Sectors of four blocks: 16 on a 1K card, the first 32 of a 4K card. Only
// these hold our areas.
int FourBlockSectors(CardSize size);
// The blocks of a sector that hold data: every block but the trailer, and in
// sector 0 also not the manufacturer block 0.
std::vector<int> DataBlocks(int sector);
inline int TrailerBlock(int sector) { return sector * 4 + 3; }

// The set-up the areas and keys come from (what SetSysWorkMode was given).
struct CardSetup {
  int32_t addr0 = 0;  // basic area: sector
  int32_t addr1 = 1;  // amount area: sector
  int32_t addr2 = 2;  // extended area: sectors addr2, addr2+1, addr2+2
  int32_t cardMode = 2;  // 2 key per sector, 1 key per card, 0 common key
  int32_t sysId = 0;
  std::string cardKey;  // the key text's code-page bytes
};

// CardMode as the keys use it: 0, 1 or 2 (a negative mode m is ((m % 3) + 3) % 3).
int NormalizeCardMode(int32_t mode);

// Empty when the three areas fit on the card without overlapping, else why
// not (UTF-8).
std::string CheckSetup(const CardSetup& setup, CardSize size);

// The sectors the areas occupy: basic, amount, then the three extended ones.
std::array<int, 5> AreaSectors(const CardSetup& setup);

struct SectorKeys {
  Key6 a{};
  Key6 b{};
};

// HMAC-SHA256 keyed with the card key text over "VK", the mode, the UID (mode
// 1 and 2) and the sector (mode 2); key A is the first six bytes of the MAC,
// key B the next six.
SectorKeys DeriveKeys(std::string_view cardKey, int mode, uint32_t uid, int sector);

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF).
uint16_t Crc16(const uint8_t* data, std::size_t size);

// The basic area: the first two data blocks of sector addr0.
struct BasicRecord {
  int32_t kind = 0;     // 0..255
  int32_t status = 241; // 0..255
  int32_t sysId = 0;
  int32_t customer = 0;
  int32_t cardNo = 0;
  int32_t medical = 0;
  int32_t sequence = 0;
  int32_t total = 0;  // fen
};
inline constexpr std::size_t kBasicBytes = 32;
Bytes EncodeBasic(const BasicRecord& r);
// False with a reason (UTF-8) when the bytes are not a basic area of ours.
bool DecodeBasic(const Bytes& bytes, BasicRecord& r, std::string& why);

// One purse block: the whole state of both purses.
struct PurseState {
  int32_t account = 0;  // fen
  int32_t subsidy = 0;  // fen
  uint16_t accountCount = 0;
  uint16_t subsidyCount = 0;
  uint16_t generation = 0;
  bool operator==(const PurseState&) const = default;
};
Bytes EncodePurse(const PurseState& s);
std::optional<PurseState> DecodePurse(const uint8_t* block16);
// Which of the two purse blocks holds the current state: the valid one, or of
// two valid ones the one with the newer generation (counted modulo 65536).
// -1 when neither is valid.
int CurrentPurseBlock(const std::optional<PurseState>& first, const std::optional<PurseState>& second);

// The extended area: the texts in the code page, each at most its limit.
struct ExtendedTexts {
  std::string name, outId, idCard, barcode, asn;
};
inline constexpr std::size_t kNameMax = 21, kOutIdMax = 21, kIdCardMax = 19, kBarcodeMax = 21, kAsnMax = 21;
inline constexpr int kExtendedBlocks = 7;
// False (and nothing encoded) when a text is longer than its limit.
bool EncodeExtended(const ExtendedTexts& t, Bytes& out);
bool DecodeExtended(const Bytes& bytes, ExtendedTexts& t, std::string& why);

}  // namespace travik::pcsc

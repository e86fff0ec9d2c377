#pragma once
// A MIFARE Classic card as a contactless PC/SC reader presents it: the card's
// memory and the reader's pseudo-APDUs for storage cards, answered the way a
// common USB reader answers them. The virtual card program puts one on the
// virtual reader; the reader library's unit tests talk to one directly.
//
// Memory: 1K = 16 sectors of 4 blocks; 4K = 32 sectors of 4 blocks, then 8
// sectors of 16. A block is 16 bytes. The last block of a sector is its
// trailer: key A (bytes 0-5), access bits (6-9), key B (10-15). Block 0 is
// the manufacturer block: UID (4 bytes), BCC, SAK, ATQA, maker's data; it
// cannot be written. Every sector trailer of a new card holds the transport
// keys FF FF FF FF FF FF and the access bits FF 07 80 69; this card grants
// every access to whoever authenticated with key A or key B of a sector
// (the access bits are stored, not enforced).
//
// The commands (every reply ends in a two-byte status word):
//   get UID            FF CA 00 00 00                -> UID, 90 00
//   load key           FF 82 00 slot 06 key(6)       -> 90 00  (slot 0 or 1)
//   authenticate       FF 86 00 00 05 01 00 block    -> 90 00, or 63 00 for a
//                        type(60 key A, 61 key B)       wrong key (the card
//                        slot                           then is authenticated
//                                                       for no sector)
//   read binary        FF B0 00 block 10             -> 16 bytes, 90 00
//   update binary      FF D6 00 block 10 data(16)    -> 90 00
//   buzzer             FF 00 40 leds 04 t1 t2 n link -> 90 00 (beeps n times,
//                                                       t1 * 100 ms each)
// Errors: 67 00 wrong length, 69 82 block not in the authenticated sector,
// 69 86 no key in the slot / manufacturer block not writable, 6A 82 no such
// block, 6B 00 wrong P1/P2, 6D 00 unknown instruction, 6E 00 class not FF.
// Reading a trailer gives key A as zeros, as real cards do.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcard {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 6>;

inline constexpr std::size_t kBlockSize = 16;
inline constexpr Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum class Size { Classic1K, Classic4K };

// Blocks of a card of `size` (64 or 256).
int BlockCount(Size size);
// The sector a block lies in, and the trailer block of a sector.
int SectorOfBlock(int block);
int TrailerOfSector(int sector);
int SectorCount(Size size);

class ClassicCard {
 public:
  // A new card, as it leaves the factory: data blocks zero, transport keys.
  ClassicCard(uint32_t uid, Size size = Size::Classic1K);

  // A card from a memory image (1024 or 4096 bytes, block 0 first); the UID
  // is taken from block 0. Nothing when the size is neither.
  static std::optional<ClassicCard> FromImage(const Bytes& image);

  uint32_t Uid() const;            // block 0 bytes 0-3, big-endian as GET UID gives them
  Size CardSize() const { return size_; }
  const Bytes& Image() const { return memory_; }
  // The answer to reset a PC/SC reader reports for this card.
  Bytes Atr() const;

  // One pseudo-APDU in, its reply out.
  Bytes Process(const Bytes& apdu);

  // Whether `apdu` would change the card's memory (an update binary).
  static bool IsWrite(const Bytes& apdu);

  // Buzzer commands answered so far, and their total duration in ms.
  int Beeps() const { return beeps_; }
  int BeepMs() const { return beepMs_; }

  // Forget the authentication, as a card that left the field and came back.
  void Reset();

 private:
  Bytes Status(uint16_t sw) const;
  bool KeyMatches(int sector, bool keyB, const Key& key) const;

  Size size_;
  Bytes memory_;
  std::array<std::optional<Key>, 2> slots_{};
  std::optional<int> authSector_;
  int beeps_ = 0;
  int beepMs_ = 0;
};

}  // namespace vcard

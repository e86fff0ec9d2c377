#pragma once
// The card file: one card lying on a virtual reader. Shared by the reader
// library and the card tool. The format is described at the top of
// card_file.cpp and in tools/card/README.md. Reading and replacing the
// file itself: card/whole_file.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace travik {

// The card file's name inside a reader folder.
inline constexpr const char* kCardFileName = "card";
// A card file larger than this is refused as malformed.
inline constexpr std::size_t kCardFileMaxBytes = 64 * 1024;
// The card key of a card file without a cardkey line: the key a program's
// set-up carries when no other is configured.
inline constexpr const char* kDefaultCardKey = "FFFFFFFFFFFF";

struct Card {
  uint32_t serial = 0;
  int32_t type = 1;  // what FindCard gives; 1 or more
  int32_t kind = 0;  // 0 or 2: the card identifies its holder
  int32_t customer = 0;
  int32_t cardNo = 0;
  int32_t status = 241;  // status byte, 241 = normal
  int32_t medical = 0;
  int32_t sequence = 0;
  int32_t total = 0;  // fen
  int32_t account = 0;  // account purse balance, fen
  int32_t accountCount = 0;
  int32_t subsidy = 0;  // subsidy purse balance, fen
  int32_t subsidyCount = 0;
  // Texts in UTF-8; each can be held by the code page.
  std::string name, outId, idCard, barcode, asn;
  std::optional<std::array<uint8_t, 8>> samTermId;
  int32_t sysId = 0;
  std::optional<std::string> cardKey;  // absent: issued for kDefaultCardKey
  std::optional<std::string> failure;  // present: every read fails with this text
};

struct ParseResult {
  bool ok = false;
  Card card;
  std::string error;           // UTF-8, short enough for the reader's failure buffer
  std::optional<uint32_t> serial;  // the serial line's value, when it could be read
};

ParseResult ParseCard(std::string_view bytes);

// The names of the fields, in the order FormatCard writes them.
const std::vector<std::string>& FieldNames();

// Sets one field from its text form, as a card file line would. False with a
// reason (UTF-8) for an unknown key or a bad value.
bool SetField(Card& card, std::string_view key, std::string_view value, std::string& error);

// The card in the card file format, every field written out.
std::string FormatCard(const Card& card);

// `original` with the lines of the given keys replaced by `key=value`, every
// other line kept byte for byte; keys without a line are appended.
std::string ReplaceFields(std::string_view original,
                          const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace travik

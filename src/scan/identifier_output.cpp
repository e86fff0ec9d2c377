// The identifier typed for a card: which one, trimmed, and its keystroke
// positions. The key sequences that deliver it are in key_sequences.cpp, the
// layout hot key in layout_hotkey.cpp.
#include "scan/identifier_output.h"

#include <cstdio>

#include "platform/codepage.h"

namespace varnok::scan {
namespace {

constexpr char kUntypedPosition = static_cast<char>(0x80);

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

uint32_t ApplyRvsSn(uint32_t serial, bool reverse) {
  if (!reverse) return serial;
  return ((serial & 0xFFu) << 24) | ((serial & 0xFF00u) << 8) | ((serial >> 8) & 0xFF00u) | (serial >> 24);
}

std::string FormOutputId(int idType, const CustomerRecord& record, uint32_t serial, bool rvsSn) {
  const uint32_t sn = ApplyRvsSn(serial, rvsSn);
  char text[16];
  switch (idType) {
    case KindIdCard:
      return record.IdCardNo;
    case KindStaffNo:
      return record.OutId;
    case KindBarcode:
      return record.Barcode;
    case KindCustomerId:
      return record.CustomerId;
    case KindSerialDec:
      std::snprintf(text, sizeof text, "%+d", static_cast<int32_t>(sn));
      return text;
    case KindSerialHex:
      std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(sn));
      return text;
    case KindName:
      return record.Name;
    case KindCardNo:
    default:
      return record.CardNo;
  }
}

std::string TrimDeputyExtend(std::string_view id, bool autoTriEnd, std::string_view deputyExtend) {
  if (autoTriEnd && !deputyExtend.empty() && deputyExtend.size() <= id.size() &&
      id.substr(id.size() - deputyExtend.size()) == deputyExtend) {
    id.remove_suffix(deputyExtend.size());
  }
  return std::string(id);
}

std::string KeyPositions(std::string_view utf8, std::size_t maxPositions) {
  std::string positions;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      if (positions.size() + 1 > maxPositions) break;
      positions.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t len = Utf8Length(lead);
    if (i + len > utf8.size()) len = utf8.size() - i;
    long bytes = platform::CodePageLength(utf8.substr(i, len));
    if (bytes <= 0) bytes = static_cast<long>(len);
    if (positions.size() + static_cast<std::size_t>(bytes) > maxPositions) break;
    positions.append(static_cast<std::size_t>(bytes), kUntypedPosition);
    i += len;
  }
  return positions;
}

std::string MakeKeyBuffer(std::string_view outputId) {
  std::string buffer = KeyPositions(outputId, kKeyBufferSize);
  buffer.resize(kKeyBufferSize, '\0');
  return buffer;
}

}  // namespace varnok::scan

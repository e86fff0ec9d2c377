#include "scan/identifier_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/codepage.h"

namespace varnok::scan {

using platform::KeySequence;
using platform::KeyStep;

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

// Letters, digits and space: the part both columns share.
bool AppendCommonKey(KeySequence& seq, unsigned char c) {
  if (c >= 'A' && c <= 'Z') {
    seq.push_back(KeyStep::Key(platform::VkShift, platform::KeyDown));
    seq.push_back(KeyStep::Key(c, platform::KeyDownExtended));
    seq.push_back(KeyStep::Key(platform::VkShift, platform::KeyUp));
    return true;
  }
  if (c >= 'a' && c <= 'z') {
    seq.push_back(KeyStep::Key(c - 32, platform::KeyDownExtended));
    return true;
  }
  if ((c >= '0' && c <= '9') || c == ' ') {
    seq.push_back(KeyStep::Key(c, platform::KeyDownExtended));
    return true;
  }
  return false;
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

KeySequence LayoutHotkeySequence(std::string_view hotkey) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  auto upper = [](std::string_view t) {
    std::string u(t);
    for (char& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
  };
  std::vector<int> modifiers;
  int key = 0;
  hotkey = trim(hotkey);
  if (hotkey.empty()) return {};
  for (;;) {
    const std::size_t plus = hotkey.find('+');
    const std::string part = upper(trim(hotkey.substr(0, plus)));
    int vk = 0;
    bool modifier = false;
    if (part == "CTRL" || part == "CONTROL") {
      vk = platform::VkControl;
      modifier = true;
    } else if (part == "SHIFT") {
      vk = platform::VkShift;
      modifier = true;
    } else if (part == "SPACE") {
      vk = ' ';
    } else if (part.size() == 1 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= '0' && part[0] <= '9'))) {
      vk = part[0];
    } else {
      return {};
    }
    if (key != 0) return {};  // nothing may follow the key
    if (modifier) {
      if (std::find(modifiers.begin(), modifiers.end(), vk) != modifiers.end()) return {};
      modifiers.push_back(vk);
    } else {
      key = vk;
    }
    if (plus == std::string_view::npos) break;
    hotkey.remove_prefix(plus + 1);
  }
  if (key == 0) return {};

  KeySequence seq;
  for (int m : modifiers) {
    seq.push_back(KeyStep::Key(m, platform::KeyDown));
    seq.push_back(KeyStep::Pause(kChordPauseMs));
  }
  seq.push_back(KeyStep::Key(key, platform::KeyDownExtended));
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    seq.push_back(KeyStep::Pause(kChordPauseMs));
    seq.push_back(KeyStep::Key(*it, platform::KeyUp));
  }
  return seq;
}

KeySequence TypeSequence(std::string_view keyBuffer, bool addPreSign, std::string_view preSign) {
  KeySequence seq;
  if (addPreSign) {
    for (char ch : KeyPositions(preSign, kPreSignPositions)) {
      if (ch == '\0') break;
      AppendCommonKey(seq, static_cast<unsigned char>(ch));
      seq.push_back(KeyStep::Pause(kTypePauseMs));
    }
  }
  for (std::size_t i = 0; i < kKeyBufferSize; ++i) {
    const auto c = static_cast<unsigned char>(i < keyBuffer.size() ? keyBuffer[i] : '\0');
    if (!AppendCommonKey(seq, c)) {
      if (c == '-') {
        seq.push_back(KeyStep::Key(platform::VkSubtract, platform::KeyDownExtended));
      } else if (c >= 0x20 && c <= 0x7E) {
        seq.push_back(KeyStep::Key(c, platform::KeyDownExtended));
      }
    }
    seq.push_back(KeyStep::Pause(kTypePauseMs));
  }
  return seq;
}

std::string PasteText(std::string_view outputId, bool addPreSign, std::string_view preSign) {
  std::string text;
  if (addPreSign) text.assign(preSign);
  text.append(outputId);
  return text;
}

KeySequence PasteKeySequence() {
  return {
      KeyStep::Key(platform::VkControl, platform::KeyDown), KeyStep::Pause(kChordPauseMs),
      KeyStep::Key('V', platform::KeyDownExtended),         KeyStep::Pause(kChordPauseMs),
      KeyStep::Key(platform::VkControl, platform::KeyUp),
  };
}

KeySequence EnterSequence() {
  return {
      KeyStep::Key(platform::VkReturn, platform::KeyDownExtended),
      KeyStep::Key(platform::VkReturn, platform::KeyUpExtended),
  };
}

void PrepareIdentifier(platform::KeyInjector& injector, std::string_view outputId, const config::ScanSettings& s) {
  injector.Prepare(TypeSequence(MakeKeyBuffer(outputId), s.AutoAddPreSign != 0, s.PreSign));
}

bool TypeIdentifier(platform::KeyInjector& injector, std::string_view keyBuffer, const config::ScanSettings& s) {
  return injector.Execute(TypeSequence(keyBuffer, s.AutoAddPreSign != 0, s.PreSign));
}

bool PasteIdentifier(platform::KeyInjector& injector, ScanNotifyTarget& target,
                     const platform::ManualResetEvent& stop, std::string_view text) {
  if (!target.SetClipboardText(std::string(text), stop)) return false;
  return injector.Execute(PasteKeySequence());
}

}  // namespace varnok::scan

// The key sequences that deliver the identifier (typed or pasted, then
// Enter), and handing them to the injector.
#include "scan/identifier_output.h"

namespace varnok::scan {

using platform::KeySequence;
using platform::KeyStep;

namespace {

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

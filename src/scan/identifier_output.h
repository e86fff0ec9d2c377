#pragma once
// The identifier handed to the program with the focus: which one (IDType),
// how it is formed and trimmed (identifier_output.cpp), and the key
// sequences that deliver it (key_sequences.cpp; the layout hot key in
// layout_hotkey.cpp). The sequences are data; a platform::KeyInjector
// executes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/scan_settings.h"
#include "platform/event.h"
#include "platform/key_injector.h"
#include "scan/customer_record.h"
#include "scan/identifier_kind.h"
#include "scan/notify.h"

namespace varnok::scan {

// Positions typed per card, and the limit of the prefix walk.
inline constexpr std::size_t kKeyBufferSize = 25;
inline constexpr std::size_t kPreSignPositions = 21;
inline constexpr int kTypePauseMs = 12;
inline constexpr int kChordPauseMs = 10;

// The serial with its four bytes reversed when `reverse` is set.
uint32_t ApplyRvsSn(uint32_t serial, bool reverse);

// OutputId for `idType` from the filled record (texts UTF-8, CardNo and
// CustomerId as decimal text) and the card serial (RvsSn applied here).
// Unknown kinds give the card number.
std::string FormOutputId(int idType, const CustomerRecord& record, uint32_t serial, bool rvsSn);

// Removes DeputyExtend from the end of `id` when AutoTriEnd is on and `id`
// ends with it exactly.
std::string TrimDeputyExtend(std::string_view id, bool autoTriEnd, std::string_view deputyExtend);

// The keystroke positions of a text: one per code-page byte, each printable
// ASCII character as itself and every byte of any other character as 0x80
// (a position that is walked, and paused after, but never typed). Up to
// `maxPositions`, whole characters only.
std::string KeyPositions(std::string_view utf8, std::size_t maxPositions);

// KeyBuffer: the first 25 positions of OutputId, padded with zeros to 25.
std::string MakeKeyBuffer(std::string_view outputId);

// The layout hot key written as in the hand-set key LayoutHotkey ("Ctrl",
// "Shift" and one letter, digit or "Space", joined by "+", any case, blanks
// around the parts ignored): the modifiers down in the order written, the key
// (no key-up), the modifiers up in reverse order, 10 ms between the events.
// Empty for an empty text and for one that cannot be read (an unknown name, a
// second key, no key, a repeated modifier).
platform::KeySequence LayoutHotkeySequence(std::string_view hotkey);

// The prefix (when addPreSign) and all 25 KeyBuffer positions, 12 ms after
// each position.
platform::KeySequence TypeSequence(std::string_view keyBuffer, bool addPreSign, std::string_view preSign);

// The text pasted: PreSign followed by OutputId when addPreSign, unfiltered.
std::string PasteText(std::string_view outputId, bool addPreSign, std::string_view preSign);

// Ctrl+V with 10 ms between the events.
platform::KeySequence PasteKeySequence();

// Enter down (extended) and up (extended), no pause.
platform::KeySequence EnterSequence();

// Lets the injector get ready to type `outputId` (untrimmed: what is typed
// is a part of it) with the prefix, before the main window verifies the
// customer; nothing is typed.
void PrepareIdentifier(platform::KeyInjector& injector, std::string_view outputId, const config::ScanSettings& s);

// Types KeyBuffer (with the prefix). False when the injector could not reach
// the display.
bool TypeIdentifier(platform::KeyInjector& injector, std::string_view keyBuffer, const config::ScanSettings& s);

// Sets the clipboard through the main window's side and sends Ctrl+V. False
// when the clipboard cannot be set (or the stop came first) or the display
// cannot be reached.
bool PasteIdentifier(platform::KeyInjector& injector, ScanNotifyTarget& target,
                     const platform::ManualResetEvent& stop, std::string_view text);

}  // namespace varnok::scan

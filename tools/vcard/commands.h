#pragma once
// The control language of the virtual card program: one command a line, one
// reply line each, "ok ..." or "error <why>".
//   new <uid hex> [1k|4k]   a factory-fresh card in hand (not on the reader)
//   load <path>             a card from a raw memory image (1024/4096 bytes)
//   save <path>             the card's memory to a file (replaced atomically)
//   insert | remove         put the card on the reader / take it off
//   tear before|after       the next update binary drops the link unanswered,
//                           before or after the write takes effect
//   stall <ms>|forever      the next command is answered that much later
//                           (forever: never; remove ends it)
//   image                   "ok <memory as hex>"
//   beeps                   "ok <buzzer commands answered>"
//   status                  "ok inserted|removed uid <hex>|none apdus <n>"
//   quit                    "ok bye", then the program ends
#include <string>

#include "virtual_card.h"

namespace vcard {

// The reply line (without its newline); `quit` set when the program should end.
std::string RunCommand(VirtualCard& card, const std::string& line, bool& quit);

}  // namespace vcard

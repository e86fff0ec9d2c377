#pragma once
// What the parts of ClassicReader share: one operation's deadline and
// failure text, the status words and texts of the card's answers.
#include <cstdint>
#include <string>

#include "card/results.h"
#include "pcsc/classic_reader.h"

namespace travik::pcsc {

inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwAuthFailed = 0x6300;

inline constexpr const char* kNotClassic = "不支持的卡片类型(非MIFARE Classic卡)";

// "what(状态字 XXXX)".
std::string SwText(const char* what, uint16_t sw);

// The status word at the end of a reply of at least two bytes.
inline uint16_t StatusWord(const Bytes& reply) {
  return static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply[reply.size() - 1]);
}

// One operation: every command in it shares the deadline; `why` says what
// failed.
struct ClassicReader::Op {
  Deadline deadline = Clock::now() + kCallBudget;
  std::string why;
};

}  // namespace travik::pcsc

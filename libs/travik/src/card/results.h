#pragma once
// The reader library's result codes (0 is success everywhere), shared by its
// readers.
#include <cstdint>

namespace travik {

enum : int32_t {
  kOk = 0,
  kNotOpen = 1,      // no reader open / reader gone / reader not answering
  kNoCard = 2,       // no card, or the card has gone
  kMalformed = 3,    // the card's data cannot be read as a card
  kWrongSetup = 4,   // card of another set-up (system id, key), or a set-up the card cannot hold
  kCardFailure = 5,  // the card's own failure text
  kBadArgument = 6,
  kRefused = 7,      // debit refused: nothing was taken
  kIoError = 8,      // a file (or the card) could not be read or written
  kNoSam = 9,        // no SAM terminal id for this card type
  kWriteUnknown = 10,  // a debit's outcome is unknown: the card went after the write was sent
};

// The failure texts (UTF-8) the readers give alike.
inline constexpr const char* kWhyNotOpen = "读卡器未打开";
inline constexpr const char* kWhyNoAnswer = "读卡器无响应";
inline constexpr const char* kWhyNoWorkMode = "读卡器未设置工作模式";
inline constexpr const char* kWhyNoCard = "未寻到卡片";
inline constexpr const char* kWhyCardGone = "卡片已移开";
inline constexpr const char* kWhyReadFailed = "读卡失败";
inline constexpr const char* kWhyOtherSystem = "非本系统卡(系统号不符)";
inline constexpr const char* kWhyWrongKey = "非本系统卡(卡密钥不符)";

}  // namespace travik

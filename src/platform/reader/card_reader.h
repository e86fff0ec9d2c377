#pragma once
// The reader operations the scan worker and the deduction dialog call. The
// real reader library sits behind TravikReader(); tests script a reader of
// their own. Integers are 32-bit, money is in fen, texts are code-page bytes.
#include <cstdint>

#include "travik.h"

namespace varnok::platform {

// The card status (CardInfo::CardStatus) of a card in order; any other is a
// card reported lost.
inline constexpr int32_t kCardStatusNormal = 241;

// What the reader library gives for a purse write whose result it could not
// confirm (the card was taken away or stopped answering after the write was
// sent).
inline constexpr int kWriteOutcomeUnknown = 10;

class CardReader {
 public:
  virtual ~CardReader() = default;
  virtual int SetFirstRwd(int firstRwd) = 0;
  virtual int SetCompCardType(int compType) = 0;
  virtual int SetSysWorkMode(int mode, const ReaderSetup* setup) = 0;
  // 0 = the reader is open.
  virtual int Open() = 0;
  virtual int Close() = 0;
  // >= 1: a card is present, the value is its card type; <= 0: none.
  virtual int FindCard(uint32_t* serial) = 0;
  // 0 = read; other = failure, the reason in info->FailureText.
  virtual int ReadAllCustomerInfo(CardInfo* info) = 0;
  virtual int Beep(int ms) = 0;
  // purse 1 = account, 2 = subsidy. 0 = read.
  virtual int ReadEPinfo(int purse, int32_t* balance, int32_t* useCount, int32_t* value, int flag) = 0;
  // 8 bytes, not zero-terminated. 0 = read.
  virtual int GetSamTermId(unsigned char* termId) = 0;
  // 0 = debited; kWriteOutcomeUnknown = the card went away during the
  // write, so it may or may not have been debited; other = not debited.
  virtual int WriteAccountInfo(int amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                               uint32_t* samTradeNo, int flag) = 0;
  virtual int WriteSubsidyInfo(int amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                               uint32_t* samTradeNo, int flag) = 0;
};

// The real reader library (one process-wide object).
CardReader& TravikReader();

// Zero-fills `info` and `area` and points the card record's nineteen text
// slots at the buffers of `area`, in slot order.
void PrepareCardInfo(CardInfo& info, CardTextArea& area);

}  // namespace varnok::platform

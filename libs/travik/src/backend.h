#pragma once
// What the exported functions of travik.h dispatch to: one reader backend,
// chosen at RWD_Open by the hand-set key Reader of section SysMode.
#include <cstdint>
#include <string>

#include "travik.h"

namespace travik {

// What SetFirstRwd, SetCompCardType and SetSysWorkMode gave, kept for every
// backend.
struct LibrarySetup {
  int32_t firstRwd = 0;
  int32_t compType = 1;
  bool haveSetup = false;
  ReaderSetup setup{};  // its pointers are not kept (null)
  std::string cardKey;  // code-page bytes, copied out of the caller's set-up
};

// Every call is made under the library's one lock.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual int32_t Open() = 0;
  virtual void Close() = 0;
  virtual int32_t FindCard(uint32_t* serial) = 0;
  virtual int32_t ReadAllCustomerInfo(CardInfo* info) = 0;
  virtual int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value) = 0;
  virtual int32_t GetSamTermId(unsigned char* termId) = 0;
  // purse 1 = account, 2 = subsidy.
  virtual int32_t Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                        uint32_t* samTradeNo) = 0;
  virtual int32_t Beep(int32_t ms) = 0;
};

// Copies UTF-8 text into a caller's buffer of `cap` bytes in the code page,
// cut to whole characters, zero-terminated, the rest of the buffer zeroed.
void PutText(char* dst, std::size_t cap, const std::string& utf8);
// Copies code-page bytes into a caller's buffer, at most cap - 1 of them,
// zero-terminated, the rest zeroed.
void PutBytes(char* dst, std::size_t cap, const std::string& bytes);

}  // namespace travik

#pragma once
// The reader set-up the program hands over under the default settings
// (areas at 0, 1 and 2, one key per sector), for a card key and system id.
// The key's text must outlive SetSysWorkMode.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "config/settings.h"
#include "travik.h"

namespace varnok::test {

inline ReaderSetup DefaultReaderSetup(const char* cardKey, int32_t sysId = 0) {
  ReaderSetup s{};
  s.Addr0 = 0;
  s.Addr1 = 1;
  s.Addr2 = 2;
  std::fill(std::begin(s.Reserved), std::end(s.Reserved), 255);
  s.CardMode = 2;
  s.SysID = sysId;
  s.CardKey = cardKey;
  s.SetupCode = config::kBuiltInSetupCode;
  return s;
}

}  // namespace varnok::test

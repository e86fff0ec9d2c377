#pragma once
// What every reader's debit shares: the TAC it gives back, the SAM trade
// number counter it keeps in a file, and the sweep of temporary files a killed
// writer left.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace travik {

uint32_t Fnv1a(const void* data, std::size_t size, uint32_t h = 2166136261u);

// The transaction code of one debit.
uint32_t MakeTac(uint32_t serial, int32_t purse, int32_t amount, int32_t balanceAfter, int32_t countAfter,
                 uint32_t tradeNo, const char* timeText, const std::string& asn);

// The next SAM trade number, kept in the file `path` (decimal text) so it
// keeps increasing across restarts. False when the counter cannot be read or
// written, is damaged, or has run out.
bool NextSamTradeNo(const std::string& path, uint32_t& next);

// Removes, in `folder`, the temporary files of WriteFileAtomically whose
// names start with one of `prefixes` and that no writer holds any more.
void RemoveLeftoverTemporaries(const std::string& folder, std::initializer_list<const char*> prefixes);

}  // namespace travik

#pragma once
// Which reader of pcscd's list to use, from the hand-set key Reader of
// section SysMode.
#include <optional>
#include <string>
#include <vector>

namespace travik::pcsc {

struct ReaderChoice {
  std::optional<int> index;  // its position in the list (0 first)
  std::string prefix;        // else the first whose name begins with this
};

// The choice the key makes: nothing for an empty value or "virtual" (the
// virtual reader); "pcsc" = the reader at position `idxComm`; any other text
// = the reader whose name begins with it.
std::optional<ReaderChoice> ReaderChoiceFromSetting(const std::string& value, int idxComm);

// The reader of `readers` the choice names; empty when none.
std::string PickReader(const std::vector<std::string>& readers, const ReaderChoice& choice);
// What the operator reads when the chosen reader is not there.
std::string NoSuchReaderText(const ReaderChoice& choice);

}  // namespace travik::pcsc

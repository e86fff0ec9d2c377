#pragma once
// varnok-card's PC/SC side: issuing and showing the card on a PC/SC reader.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok::card {

// `reader` as the Reader key of SysMode reads ("" = that key, else the reader
// at position IDXComm). Exit status: 0 done, 1 failed, 2 bad usage.
int PutPcsc(const std::string& reader, const std::optional<std::string>& from,
            const std::vector<std::pair<std::string, std::string>>& fields);
int ShowPcsc(const std::string& reader);

}  // namespace varnok::card

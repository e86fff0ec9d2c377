#include "pcsc/reader_choice.h"

namespace travik::pcsc {

std::optional<ReaderChoice> ReaderChoiceFromSetting(const std::string& raw, int idxComm) {
  std::string value = raw;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  if (value.empty() || lower(value) == "virtual") return std::nullopt;
  ReaderChoice c;
  if (lower(value) == "pcsc")
    c.index = idxComm;
  else
    c.prefix = value;
  return c;
}

std::string PickReader(const std::vector<std::string>& readers, const ReaderChoice& choice) {
  if (choice.index) {
    if (*choice.index >= 0 && static_cast<std::size_t>(*choice.index) < readers.size())
      return readers[static_cast<std::size_t>(*choice.index)];
    return {};
  }
  for (const auto& r : readers)
    if (r.rfind(choice.prefix, 0) == 0) return r;
  return {};
}

std::string NoSuchReaderText(const ReaderChoice& choice) {
  return choice.index ? "找不到读卡器(序号 " + std::to_string(*choice.index) + ")" : "找不到读卡器 " + choice.prefix;
}

}  // namespace travik::pcsc

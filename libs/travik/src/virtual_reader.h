#pragma once
// The virtual reader: a folder, a card on it a card file (card/card_file.h).
#include <optional>

#include "backend.h"

namespace travik {

class VirtualReader final : public Backend {
 public:
  explicit VirtualReader(const LibrarySetup& setup) : setup_(setup) {}
  int32_t Open() override;
  void Close() override;
  int32_t FindCard(uint32_t* serial) override;
  int32_t ReadAllCustomerInfo(CardInfo* info) override;
  int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value) override;
  int32_t GetSamTermId(unsigned char* termId) override;
  int32_t Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                uint32_t* samTradeNo) override;
  int32_t Beep(int32_t ms) override;

 private:
  struct Loaded;
  int32_t LoadFoundCard(Loaded& out, std::string& why);
  std::string CardPath() const;

  const LibrarySetup& setup_;
  bool open_ = false;
  std::string folder_;
  std::optional<uint32_t> found_;  // serial of the card FindCard last reported
};

}  // namespace travik

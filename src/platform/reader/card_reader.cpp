#include "platform/reader/card_reader.h"

#include <cstring>

namespace varnok::platform {

namespace {

// Forwards to the reader library linked at load time.
class TravikLibraryReader final : public CardReader {
 public:
  int SetFirstRwd(int firstRwd) override { return ::SetFirstRwd(firstRwd); }
  int SetCompCardType(int compType) override { return ::SetCompCardType(compType); }
  int SetSysWorkMode(int mode, const ReaderSetup* setup) override { return ::SetSysWorkMode(mode, setup); }
  int Open() override { return ::RWD_Open(); }
  int Close() override { return ::RWD_Close(); }
  int FindCard(uint32_t* serial) override { return ::FindCard(serial); }
  int ReadAllCustomerInfo(CardInfo* info) override { return ::ReadAllCustomerInfo(info); }
  int Beep(int ms) override { return ::RWD_Beep(ms); }
  int ReadEPinfo(int purse, int32_t* balance, int32_t* useCount, int32_t* value, int flag) override {
    return ::ReadEPinfo(purse, balance, useCount, value, flag);
  }
  int GetSamTermId(unsigned char* termId) override { return ::GetSamTermId(termId); }
  int WriteAccountInfo(int amount, const char* cardAsn, const char* timeText, uint32_t* tac, uint32_t* samTradeNo,
                       int flag) override {
    return ::WriteAccountInfo(amount, cardAsn, timeText, tac, samTradeNo, flag);
  }
  int WriteSubsidyInfo(int amount, const char* cardAsn, const char* timeText, uint32_t* tac, uint32_t* samTradeNo,
                       int flag) override {
    return ::WriteSubsidyInfo(amount, cardAsn, timeText, tac, samTradeNo, flag);
  }
};

}  // namespace

CardReader& TravikReader() {
  static TravikLibraryReader reader;
  return reader;
}

void PrepareCardInfo(CardInfo& info, CardTextArea& area) {
  std::memset(&info, 0, sizeof info);
  std::memset(&area, 0, sizeof area);
  info.CardAsn = area.CardAsn;
  info.Text80 = area.Text80;
  info.Text84 = area.Text84;
  info.Text88 = area.Text88;
  info.Text92 = area.Text92;
  info.Text96 = area.Text96;
  info.Text108 = area.Text108;
  info.Text124 = area.Text124;
  info.Name = area.Name;
  info.OutId = area.OutId;
  info.IdCardNo = area.IdCardNo;
  info.Barcode = area.Barcode;
  info.Text148 = area.Text148;
  info.Text152 = area.Text152;
  info.Text156 = area.Text156;
  info.Text160 = area.Text160;
  info.Text164 = area.Text164;
  info.Text168 = area.Text168;
  info.FailureText = area.FailureText;
}

}  // namespace varnok::platform

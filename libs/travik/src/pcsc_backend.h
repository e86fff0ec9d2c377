#pragma once
// The PC/SC reader: a contactless reader that pcscd serves, with MIFARE
// Classic cards in the layout of pcsc/card_layout.h.
#include <memory>

#include "backend.h"
#include "pcsc/classic_reader.h"
#include "pcsc/pcsc_transport.h"

namespace travik {

class PcscBackend final : public Backend {
 public:
  explicit PcscBackend(const LibrarySetup& setup);
  // Chooses the reader for the next Open.
  void Choose(const pcsc::ReaderChoice& choice) { transport_.Choose(choice); }
  int32_t Open() override;
  void Close() override;
  int32_t FindCard(uint32_t* serial) override;
  int32_t ReadAllCustomerInfo(CardInfo* info) override;
  int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value) override;
  int32_t GetSamTermId(unsigned char* termId) override;
  int32_t Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                uint32_t* samTradeNo) override;
  int32_t Beep(int32_t ms) override;

  // The card set-up of SetSysWorkMode as the layout uses it.
  static pcsc::CardSetup CardSetupOf(const LibrarySetup& setup);

 private:
  const LibrarySetup& setup_;
  pcsc::PcscTransport transport_;
  pcsc::ClassicReader reader_{transport_};
  bool open_ = false;
};

// Where the PC/SC reader keeps its SAM trade number counter.
std::string PcscSamTradePath();

}  // namespace travik

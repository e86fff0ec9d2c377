#pragma once
// The reader logic for MIFARE Classic cards on a PC/SC reader, over a
// Transport: finding the card, reading its areas, debiting a purse, issuing a
// card (for the card tool), the buzzer. Every operation has one deadline for
// all its commands (kCallBudget from its start). Results are the library's
// codes (card/results.h); `why` texts are UTF-8.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pcsc/card_layout.h"
#include "pcsc/transport.h"

namespace travik::pcsc {

// The longest any one operation waits for the reader.
inline constexpr std::chrono::milliseconds kCallBudget{800};
// A debit sends its write only with at least this much of its budget left,
// so that the read-back has time to confirm it.
inline constexpr std::chrono::milliseconds kWriteReserve{250};

struct CardData {
  BasicRecord basic;
  ExtendedTexts texts;  // code-page bytes
  PurseState purse;
  int purseBlock = -1;  // index (0 or 1) of the purse block holding `purse`
};

enum Part : int { kBasicPart = 1, kExtendedPart = 2, kPursePart = 4, kAllParts = 7 };

struct DebitResult {
  int32_t code = 0;
  uint32_t tac = 0;
  uint32_t tradeNo = 0;
  PurseState after;  // what was written (code 0 and 10)
  std::string why;
};

class ClassicReader {
 public:
  explicit ClassicReader(Transport& transport) : t_(transport) {}

  // 0 = the reader can be used, else 1 with `why`.
  int32_t Open(std::string& why);
  void Close();

  // >= 1 (1: a card is there, `serial` its UID as a big-endian number); 0 no
  // card; -1 the reader is gone or not answering. Reads act on this card.
  int32_t Find(uint32_t& serial);
  std::optional<uint32_t> Found() const { return found_; }

  // The card Find reported, if it is still there: 0, else the code and why.
  int32_t CheckPresent(std::string& why);

  // Reads the parts of the card Find reported.
  int32_t Read(const CardSetup& setup, int parts, CardData& out, std::string& why);

  // Debits `amount` fen from purse 1 (account) or 2 (subsidy): refused
  // (code 7) for an amount <= 0 or above the balance, an application text
  // (`asn`, code-page bytes) other than the card's, a count that would pass
  // 65535. `nextTradeNo` gives the SAM trade number just before the write;
  // its failure is code 8 (nothing written). The purse block not holding the
  // current state is written, then read back: 0 = confirmed; 10 = the card
  // stopped answering after the write was sent, before the read-back confirmed
  // it (the purse may or may not be debited); any other code = nothing taken.
  DebitResult Debit(const CardSetup& setup, int32_t purse, int32_t amount, const std::string& asn,
                    const char* timeText, const std::function<bool(uint32_t&)>& nextTradeNo);

  // Writes a whole card (the card tool): the three areas, then the trailers of
  // their sectors with the derived keys. A sector is opened with its derived
  // key A or, on a new card, the transport key. The card is read back at the
  // end and compared.
  int32_t Issue(const CardSetup& setup, const BasicRecord& basic, const ExtendedTexts& texts,
                const PurseState& purse, std::string& why);

  // The reader's buzzer, about `ms` long. 0 = sounded.
  int32_t Beep(int32_t ms);

 private:
  // The card commands (classic_commands.cpp).
  struct Op;
  int32_t Present(Op& op);
  int32_t Apdu(Op& op, const Bytes& apdu, Bytes& data, uint16_t* sw = nullptr);
  int32_t Authenticate(Op& op, int sector, const Key6& key, uint16_t* sw = nullptr);
  int32_t ReadBlock(Op& op, int block, Bytes& out);
  static Bytes WriteBlockApdu(int block, const Bytes& data);
  int32_t WriteBlock(Op& op, int block, const Bytes& data);
  int32_t LinkFailure(Op& op, const Outcome& o);
  // Reading (classic_reader.cpp).
  int32_t ReadParts(Op& op, const CardSetup& setup, int parts, CardData& out);
  int32_t ReadBasic(Op& op, const CardSetup& setup, CardData& out);
  int32_t ReadExtended(Op& op, const CardSetup& setup, CardData& out);
  int32_t ReadPurse(Op& op, const CardSetup& setup, CardData& out);
  // Debiting (classic_debit.cpp).
  int32_t SendPurseWrite(Op& op, int target, const Bytes& written, std::string& why);
  int32_t ReadPurseBack(Op& op, const CardSetup& setup, const Key6& key, int target, Bytes& back);
  // Issuing (classic_issue.cpp).
  int32_t WriteSector(Op& op, const CardSetup& setup, int sector, const Bytes& bytes);

  Transport& t_;
  std::optional<uint32_t> found_;
  std::optional<CardSize> size_;
};

}  // namespace travik::pcsc

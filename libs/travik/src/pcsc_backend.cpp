#include "pcsc_backend.h"

#include <cstring>

#include "card/reader_location.h"
#include "card/results.h"
#include "card/trade.h"

namespace travik {

std::string PcscSamTradePath() { return SystemDir() + "/pcsc-samtrade"; }

pcsc::CardSetup PcscBackend::CardSetupOf(const LibrarySetup& s) {
  pcsc::CardSetup c;
  c.addr0 = s.setup.Addr0;
  c.addr1 = s.setup.Addr1;
  c.addr2 = s.setup.Addr2;
  c.cardMode = pcsc::NormalizeCardMode(s.setup.CardMode);
  c.sysId = s.setup.SysID;
  c.cardKey = s.cardKey;
  return c;
}

PcscBackend::PcscBackend(const LibrarySetup& setup) : setup_(setup) {}

int32_t PcscBackend::Open() {
  open_ = false;
  std::string why;
  if (reader_.Open(why) != kOk) return kNotOpen;
  RemoveLeftoverTemporaries(SystemDir(), {".pcsc-samtrade.tmp-"});
  open_ = true;
  return kOk;
}

void PcscBackend::Close() {
  open_ = false;
  reader_.Close();
}

int32_t PcscBackend::FindCard(uint32_t* serial) {
  *serial = 0;
  if (!open_) return -1;
  return reader_.Find(*serial);
}

int32_t PcscBackend::ReadAllCustomerInfo(CardInfo* info) {
  std::string why;
  pcsc::CardData card;
  int32_t rc = kNotOpen;
  if (!open_)
    why = kWhyNotOpen;
  else if (!setup_.haveSetup)
    rc = kWrongSetup, why = kWhyNoWorkMode;
  else
    rc = reader_.Read(CardSetupOf(setup_), pcsc::kBasicPart | pcsc::kExtendedPart, card, why);
  if (rc != kOk) {
    PutText(info->FailureText, sizeof(CardTextArea::FailureText), why);
    return rc;
  }
  info->CardKind = card.basic.kind;
  info->CustomerId = card.basic.customer;
  info->CardNo = card.basic.cardNo;
  info->CardStatus = card.basic.status;
  info->MedicalType = card.basic.medical;
  info->SequenceNo = card.basic.sequence;
  info->TotalAmount = card.basic.total;
  PutBytes(info->CardAsn, sizeof(CardTextArea::CardAsn), card.texts.asn);
  PutBytes(info->Name, sizeof(CardTextArea::Name), card.texts.name);
  PutBytes(info->OutId, sizeof(CardTextArea::OutId), card.texts.outId);
  PutBytes(info->IdCardNo, sizeof(CardTextArea::IdCardNo), card.texts.idCard);
  PutBytes(info->Barcode, sizeof(CardTextArea::Barcode), card.texts.barcode);
  PutText(info->FailureText, sizeof(CardTextArea::FailureText), std::string());
  return kOk;
}

int32_t PcscBackend::ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value) {
  if (!open_) return kNotOpen;
  if (!setup_.haveSetup) return kWrongSetup;
  std::string why;
  pcsc::CardData card;
  if (const int32_t rc = reader_.Read(CardSetupOf(setup_), pcsc::kBasicPart | pcsc::kPursePart, card, why); rc != kOk)
    return rc;
  *balance = purse == 1 ? card.purse.account : card.purse.subsidy;
  *useCount = purse == 1 ? card.purse.accountCount : card.purse.subsidyCount;
  if (value) *value = 0;
  return kOk;
}

int32_t PcscBackend::GetSamTermId(unsigned char* /*termId*/) {
  if (!open_) return kNotOpen;
  std::string why;
  if (const int32_t rc = reader_.CheckPresent(why); rc != kOk) return rc;
  return kNoSam;  // a PC/SC reader has no SAM
}

int32_t PcscBackend::Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                           uint32_t* samTradeNo) {
  if (!cardAsn || !timeText || !tac || !samTradeNo) return kBadArgument;
  if (amount <= 0) return kRefused;
  if (!open_) return kNotOpen;
  if (!setup_.haveSetup) return kWrongSetup;
  const std::string asn(cardAsn, strnlen(cardAsn, sizeof(CardTextArea::CardAsn)));
  const pcsc::DebitResult r = reader_.Debit(CardSetupOf(setup_), purse, amount, asn, timeText,
                                            [](uint32_t& next) { return NextSamTradeNo(PcscSamTradePath(), next); });
  if (r.code == kOk || r.code == kWriteUnknown) {
    *tac = r.tac;
    *samTradeNo = r.tradeNo;
  }
  return r.code;
}

int32_t PcscBackend::Beep(int32_t ms) {
  if (!open_) return kNotOpen;
  return reader_.Beep(ms);
}

}  // namespace travik

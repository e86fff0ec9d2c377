// Reading the card for a deduction ("读卡(&R)", and again after a debit):
// the reader's calls, the fields the dialog shows, and what the read leaves
// for the transaction rows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deduct/amount.h"
#include "deduct/deduct_dlg.h"
#include "platform/codepage.h"
#include "scan/customer_record.h"

namespace varnok::deduct {
namespace {

constexpr int kPurseAccount = 1;
constexpr int kPurseSubsidy = 2;

// A text of the card's text area (code page, zero-padded) as UTF-8.
std::string CardText(const char* bytes, size_t size) {
  return platform::FromCodePageTruncated(std::string_view(bytes, strnlen(bytes, size)), size);
}

}  // namespace

std::string CDeductDlg::SerialText(uint32_t serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", serial);
  return buf;
}

bool CDeductDlg::ReadCardForDeduction() {
  // What the operator typed so far survives the read's exchange.
  UpdateData(true);
  if (!s_.readerOpen || !s_.readerOpen()) {
    Box(kBoxPortFailed, DeductBoxIcon::Exclamation);
    return false;
  }
  return ReadSteps(true);
}

bool CDeductDlg::ReadSteps(bool beep) {
  ForgetCard();
  CardInfo info;
  CardTextArea area;
  platform::PrepareCardInfo(info, area);
  if (const char* failure = ReadFromReader(info)) return ReadFailed(failure);
  if (info.CardStatus != platform::kCardStatusNormal) return ReadFailed(kBoxCardLost);
  ShowRead(info, area);
  if (beep) s_.reader->Beep(300);
  return true;
}

// Whatever the last read found about the card's purses and kind.
void CDeductDlg::ForgetCard() {
  m_nAccountBalance = m_nSubsidyBalance = m_nAccountCount = m_nSubsidyCount = 0;
  m_szCardAsn.fill(0);
  m_nCardType = 0;
  m_nCardTotal = 0;
  m_samTermId.fill(0);
  m_strStatus.clear();
  m_strCustomerId.clear();
}

// The serial shows as soon as the card is found, whatever fails after.
const char* CDeductDlg::ReadFromReader(CardInfo& info) {
  platform::CardReader& reader = *s_.reader;
  uint32_t serial = 0;
  const int type = reader.FindCard(&serial);
  if (type < 1) return kBoxReadFailed;
  m_strSerial = SerialText(serial);
  SetField(kIdSerial, m_strSerial);
  lastSerial_ = serial;
  m_nCardType = type;
  if (type == 8 && reader.GetSamTermId(m_samTermId.data()) != 0) return kBoxReadFailed;
  if (reader.ReadAllCustomerInfo(&info) != 0) return kBoxDataFailed;
  int32_t unused = 0;
  if (reader.ReadEPinfo(kPurseAccount, &m_nAccountBalance, &m_nAccountCount, &unused, 1) != 0) return kBoxDataFailed;
  if (reader.ReadEPinfo(kPurseSubsidy, &m_nSubsidyBalance, &m_nSubsidyCount, &unused, 1) != 0) return kBoxDataFailed;
  return nullptr;
}

void CDeductDlg::ShowRead(const CardInfo& info, const CardTextArea& area) {
  m_strStatus = scan::kStatusNormal;
  m_strCustomerId = std::to_string(info.CustomerId);
  m_strCardNo = std::to_string(info.CardNo);
  m_strSequence = std::to_string(info.SequenceNo);
  m_strName = CardText(area.Name, sizeof area.Name);
  m_strNumber = CardText(area.OutId, sizeof area.OutId);
  m_strTotal = YuanText(info.TotalAmount);
  m_strBalance = YuanText(static_cast<long long>(m_nAccountBalance) + m_nSubsidyBalance);
  m_strCounts = std::to_string(m_nSubsidyCount) + "," + std::to_string(m_nAccountCount);
  std::memcpy(m_szCardAsn.data(), area.CardAsn, std::min(sizeof area.CardAsn, m_szCardAsn.size() - 1));
  m_nCardTotal = info.TotalAmount;
  UpdateData(false);
}

// The status goes on the screen too, so a following "扣款(&O)" is refused;
// the other fields keep what they showed.
bool CDeductDlg::ReadFailed(const char* text) {
  Box(text, DeductBoxIcon::Exclamation);
  SetField(kIdStatus, {});
  return false;
}

void CDeductDlg::ForgetRead() {
  m_strStatus.clear();
  SetField(kIdStatus, {});
}

CardForRow CDeductDlg::CardFromLastRead() const {
  CardForRow c;
  c.TermNo = s_.termNo ? s_.termNo() : 0;
  c.SamTermId = m_samTermId;
  c.CardType = m_nCardType;
  c.CustomerId = std::strtoll(m_strCustomerId.c_str(), nullptr, 10);
  c.CardNo = std::strtoll(m_strCardNo.c_str(), nullptr, 10);
  c.CardSn = std::strtoll(m_strSequence.c_str(), nullptr, 10);
  c.CardTotal = m_nCardTotal;
  c.CardAsn = std::string(m_szCardAsn.data(), strnlen(m_szCardAsn.data(), m_szCardAsn.size()));
  return c;
}

}  // namespace varnok::deduct

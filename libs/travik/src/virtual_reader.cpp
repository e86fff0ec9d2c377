// The virtual reader.
//
// A reader is a folder (see card/reader_location.h for where it is found), a
// card on it is the card file `card` in that folder (format in
// card/card_file.cpp). The reader keeps whether it is open and which folder
// it is, and the serial of the card FindCard last reported. Reads, purse
// reads and debits work on that card only: a card taken off or replaced
// since FindCard has gone. A debit writes onto the card file it read or
// not at all (card/guarded_write.h), however the card is moved meanwhile.
//
// Files the reader keeps in its folder besides the card:
//   samtrade  the last SAM trade number given out (decimal text)
//   beeps     one line per RWD_Beep: "<local time> <ms>"; moved to
//             beeps.old once it grows past 64 KiB
#include "virtual_reader.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "card/card_file.h"
#include "card/whole_file.h"
#include "card/guarded_write.h"
#include "card/reader_location.h"
#include "card/results.h"
#include "card/trade.h"
#include "platform/codepage.h"

namespace travik {
namespace {

constexpr std::size_t kBeepLogMaxBytes = 64 * 1024;

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ToCodePageOrEmpty(const std::string& utf8) {
  std::string bytes;
  return varnok::platform::ToCodePage(utf8, bytes) ? bytes : std::string();
}

}  // namespace

struct VirtualReader::Loaded {
  Card card;
  std::string bytes;      // the card file as it was read
  FileIdentity identity;  // the file it was read from
};

std::string VirtualReader::CardPath() const { return folder_ + "/" + kCardFileName; }

// The card FindCard last reported, as a read sees it. On failure `why` says
// what went wrong (UTF-8).
int32_t VirtualReader::LoadFoundCard(Loaded& out, std::string& why) {
  if (!open_) {
    why = kWhyNotOpen;
    return kNotOpen;
  }
  if (!found_) {
    why = kWhyNoCard;
    return kNoCard;
  }
  bool missing = false;
  std::string error;
  if (!ReadWholeFile(CardPath(), out.bytes, error, &missing, kCardFileMaxBytes, &out.identity)) {
    why = missing ? std::string(kWhyCardGone) : std::string(kWhyReadFailed) + ": " + error;
    return missing ? kNoCard : kIoError;
  }
  ParseResult parsed = ParseCard(out.bytes);
  if (!parsed.ok) {
    why = parsed.error;
    return kMalformed;
  }
  if (parsed.card.serial != *found_) {
    why = "卡片已更换，请重新寻卡";
    return kNoCard;
  }
  if (!setup_.haveSetup) {
    why = kWhyNoWorkMode;
    return kWrongSetup;
  }
  if (parsed.card.sysId != setup_.setup.SysID) {
    why = kWhyOtherSystem;
    return kWrongSetup;
  }
  const std::string cardKey =
      parsed.card.cardKey ? ToCodePageOrEmpty(*parsed.card.cardKey) : std::string(kDefaultCardKey);
  if (cardKey != setup_.cardKey) {
    why = kWhyWrongKey;
    return kWrongSetup;
  }
  if (parsed.card.failure) {
    why = *parsed.card.failure;
    return kCardFailure;
  }
  out.card = std::move(parsed.card);
  return kOk;
}

int32_t VirtualReader::Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                             uint32_t* samTradeNo) {
  if (!cardAsn || !timeText || !tac || !samTradeNo) return kBadArgument;
  if (amount <= 0) return kRefused;
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) return rc;
  Card& card = loaded.card;
  // The application text the caller read from this card must be this card's.
  std::string asn;
  if (!varnok::platform::ToCodePage(varnok::platform::TruncateToCodePageBytes(card.asn, sizeof(CardTextArea::CardAsn) - 1),
                                    asn))
    return kRefused;
  if (asn != std::string(cardAsn, strnlen(cardAsn, sizeof(CardTextArea::CardAsn)))) return kRefused;
  int32_t& balance = purse == 1 ? card.account : card.subsidy;
  int32_t& count = purse == 1 ? card.accountCount : card.subsidyCount;
  if (amount > balance || count == std::numeric_limits<int32_t>::max()) return kRefused;
  balance -= amount;
  count += 1;
  const std::string prefix = purse == 1 ? "account" : "subsidy";
  const std::string text =
      ReplaceFields(loaded.bytes, {{prefix, std::to_string(balance)}, {prefix + "_count", std::to_string(count)}});
  // A debit never leaves a card that no read would take (a card at the size
  // limit grows by a digit): refused before anything is used up or written.
  const ParseResult after = ParseCard(text);
  if (!after.ok || after.card.serial != card.serial) return kRefused;
  uint32_t tradeNo = 0;
  if (!NextSamTradeNo(folder_ + "/samtrade", tradeNo)) return kIoError;
  // Written onto the card that was read, or not at all: a card taken off
  // or exchanged since it was read (by hand or by the card tool) is left as
  // it is, and the debit is refused.
  std::string error;
  switch (ReplaceIfUnchanged(CardPath(), loaded.identity, loaded.bytes, text, error)) {
    case ReplaceOutcome::Replaced:
      break;
    case ReplaceOutcome::Gone:
    case ReplaceOutcome::Exchanged:
      return kNoCard;
    case ReplaceOutcome::Failed:
      return kIoError;
  }
  *tac = MakeTac(card.serial, purse, amount, balance, count, tradeNo, timeText, asn);
  *samTradeNo = tradeNo;
  return kOk;
}

int32_t VirtualReader::Open() {
  open_ = false;
  found_.reset();
  const std::string folder = ReaderFolder(ReaderIndexFromSettings());
  if (!IsDirectory(folder)) return kNotOpen;
  // Temporary files of a write that was interrupted (the process killed
  // between creating and renaming them); the files they were to replace are
  // whole.
  RemoveLeftoverTemporaries(folder, {".card.tmp-", ".samtrade.tmp-"});
  folder_ = folder;
  open_ = true;
  return kOk;
}

void VirtualReader::Close() {
  open_ = false;
  found_.reset();
}

int32_t VirtualReader::FindCard(uint32_t* serial) {
  *serial = 0;
  found_.reset();
  if (!open_ || !IsDirectory(folder_)) return -1;  // no reader, or it was unplugged
  std::string bytes, error;
  bool missing = false;
  if (!ReadWholeFile(CardPath(), bytes, error, &missing, kCardFileMaxBytes)) {
    if (missing) return 0;
    // Something is there that cannot be read: report a card so that the
    // read says why.
    const std::string path = CardPath();
    const uint32_t s = Fnv1a(path.data(), path.size());
    *serial = s ? s : 1;
    found_ = *serial;
    return 1;
  }
  const ParseResult parsed = ParseCard(bytes);
  if (parsed.ok) {
    *serial = parsed.card.serial;
    found_ = *serial;
    return parsed.card.type;
  }
  // A malformed card is still a card on the reader; its read reports the
  // fault. It goes by its serial line when that could be read.
  uint32_t s = parsed.serial.value_or(Fnv1a(bytes.data(), bytes.size()));
  *serial = s ? s : 1;
  found_ = *serial;
  return 1;
}

int32_t VirtualReader::ReadAllCustomerInfo(CardInfo* info) {
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) {
    PutText(info->FailureText, sizeof(CardTextArea::FailureText), why);
    return rc;
  }
  const Card& c = loaded.card;
  info->CardKind = c.kind;
  info->CustomerId = c.customer;
  info->CardNo = c.cardNo;
  info->CardStatus = c.status;
  info->MedicalType = c.medical;
  info->SequenceNo = c.sequence;
  info->TotalAmount = c.total;
  PutText(info->CardAsn, sizeof(CardTextArea::CardAsn), c.asn);
  PutText(info->Name, sizeof(CardTextArea::Name), c.name);
  PutText(info->OutId, sizeof(CardTextArea::OutId), c.outId);
  PutText(info->IdCardNo, sizeof(CardTextArea::IdCardNo), c.idCard);
  PutText(info->Barcode, sizeof(CardTextArea::Barcode), c.barcode);
  PutText(info->FailureText, sizeof(CardTextArea::FailureText), std::string());
  return kOk;
}

int32_t VirtualReader::ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value) {
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) return rc;
  *balance = purse == 1 ? loaded.card.account : loaded.card.subsidy;
  *useCount = purse == 1 ? loaded.card.accountCount : loaded.card.subsidyCount;
  if (value) *value = 0;
  return kOk;
}

int32_t VirtualReader::GetSamTermId(unsigned char* termId) {
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) return rc;
  if (loaded.card.type != 8) return kNoSam;
  if (loaded.card.samTermId) std::memcpy(termId, loaded.card.samTermId->data(), 8);
  return kOk;
}

int32_t VirtualReader::Beep(int32_t ms) {
  if (!open_ || !IsDirectory(folder_)) return kNotOpen;
  const std::string path = folder_ + "/beeps";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > kBeepLogMaxBytes)
    ::rename(path.c_str(), (path + ".old").c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return kIoError;
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  if (::localtime_r(&now, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %d\n", when, static_cast<int>(ms));
  const bool ok = n > 0 && ::write(fd, line, static_cast<std::size_t>(n)) == n;
  ::close(fd);
  return ok ? kOk : kIoError;
}

}  // namespace travik

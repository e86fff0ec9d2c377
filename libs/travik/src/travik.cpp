// The virtual reader behind travik.h.
//
// A reader is a folder (see card/reader_location.h for where it is found), a
// card on it is the card file `card` in that folder (format in
// card/card_file.cpp). The library keeps, per process: the set-up last given
// to SetSysWorkMode, whether a reader is open and which folder it is, and the
// serial of the card FindCard last reported. Reads, purse reads and debits
// work on that card only: a card taken off or replaced since FindCard has
// gone.
//
// Files the library keeps in a reader folder besides the card:
//   samtrade  the last SAM trade number given out (decimal text)
//   beeps     one line per RWD_Beep: "<local time> <ms>"; moved to
//             beeps.old once it grows past 64 KiB
//
// Result codes (0 is success everywhere):
//   1 no reader open / reader gone      5 the card's own failure text
//   2 no card, or the card has gone     6 bad argument
//   3 malformed card file               7 debit refused (amount, balance, card)
//   4 card issued for another set-up    8 file could not be read or written
//     (7 also: the debited card file would be one no read takes, e.g. past
//     the size limit)
//   9 no SAM terminal id for this card type
#include "travik.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card/card_file.h"
#include "card/reader_location.h"
#include "config/settings.h"
#include "platform/codepage.h"

namespace {

using travik::Card;

enum : int32_t {
  kOk = 0,
  kNotOpen = 1,
  kNoCard = 2,
  kMalformed = 3,
  kWrongSetup = 4,
  kCardFailure = 5,
  kBadArgument = 6,
  kRefused = 7,
  kIoError = 8,
  kNoSam = 9,
};

constexpr std::size_t kBeepLogMaxBytes = 64 * 1024;

struct State {
  int32_t firstRwd = 0;
  int32_t compType = 1;
  bool haveSetup = false;
  ReaderSetup setup{};
  std::string cardKey;  // code-page bytes, copied out of the caller's set-up
  bool open = false;
  std::string folder;
  std::optional<uint32_t> found;  // serial of the card FindCard last reported
};

std::mutex g_mutex;
State g;

std::string CardPath() { return g.folder + "/" + travik::kCardFileName; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t Fnv1a(const void* data, std::size_t size, uint32_t h = 2166136261u) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Copies UTF-8 text into a caller's buffer of `cap` bytes in the code page,
// cut to whole characters, zero-terminated, the rest of the buffer zeroed.
void PutText(char* dst, std::size_t cap, const std::string& utf8) {
  if (!dst || cap == 0) return;
  std::memset(dst, 0, cap);
  std::string bytes;
  if (!varnok::platform::ToCodePage(varnok::platform::TruncateToCodePageBytes(utf8, cap - 1), bytes)) return;
  std::memcpy(dst, bytes.data(), std::min(bytes.size(), cap - 1));
}

std::string ToCodePageOrEmpty(const std::string& utf8) {
  std::string bytes;
  return varnok::platform::ToCodePage(utf8, bytes) ? bytes : std::string();
}

struct Loaded {
  Card card;
  std::string bytes;  // the card file as it was read
};

// The card FindCard last reported, as a read sees it. On failure `why` says
// what went wrong (UTF-8).
int32_t LoadFoundCard(Loaded& out, std::string& why) {
  if (!g.open) {
    why = "读卡器未打开";
    return kNotOpen;
  }
  if (!g.found) {
    why = "未寻到卡片";
    return kNoCard;
  }
  bool missing = false;
  std::string error;
  if (!travik::ReadWholeFile(CardPath(), out.bytes, error, &missing)) {
    why = missing ? "卡片已移开" : "读卡失败: " + error;
    return missing ? kNoCard : kIoError;
  }
  travik::ParseResult parsed = travik::ParseCard(out.bytes);
  if (!parsed.ok) {
    why = parsed.error;
    return kMalformed;
  }
  if (parsed.card.serial != *g.found) {
    why = "卡片已更换，请重新寻卡";
    return kNoCard;
  }
  if (!g.haveSetup) {
    why = "读卡器未设置工作模式";
    return kWrongSetup;
  }
  if (parsed.card.sysId != g.setup.SysID) {
    why = "非本系统卡(系统号不符)";
    return kWrongSetup;
  }
  const std::string cardKey =
      parsed.card.cardKey ? ToCodePageOrEmpty(*parsed.card.cardKey) : std::string(varnok::config::kBuiltInCardKey);
  if (cardKey != g.cardKey) {
    why = "非本系统卡(卡密钥不符)";
    return kWrongSetup;
  }
  if (parsed.card.failure) {
    why = *parsed.card.failure;
    return kCardFailure;
  }
  out.card = std::move(parsed.card);
  return kOk;
}

// The next SAM trade number of the open reader, kept in its folder so it
// keeps increasing across restarts. False when the counter cannot be read or
// written, or has run out.
bool NextSamTradeNo(uint32_t& next) {
  const std::string path = g.folder + "/samtrade";
  std::string bytes, error;
  bool missing = false;
  uint64_t last = 0;
  if (travik::ReadWholeFile(path, bytes, error, &missing, 64)) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
    std::size_t digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++digits) {
      last = last * 10 + static_cast<uint64_t>(bytes[i] - '0');
      if (last > std::numeric_limits<uint32_t>::max()) return false;
    }
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    if (digits == 0 || i != bytes.size()) return false;  // damaged: never start again from a guess
  } else if (!missing) {
    return false;
  }
  if (last >= std::numeric_limits<uint32_t>::max()) return false;
  next = static_cast<uint32_t>(last + 1);
  return travik::WriteFileAtomically(path, std::to_string(next) + "\n", error);
}

uint32_t MakeTac(uint32_t serial, int32_t purse, int32_t amount, int32_t balanceAfter, int32_t countAfter,
                 uint32_t tradeNo, const char* timeText, const std::string& asn) {
  const int32_t words[] = {static_cast<int32_t>(serial), purse, amount, balanceAfter, countAfter,
                           static_cast<int32_t>(tradeNo)};
  uint32_t h = Fnv1a(words, sizeof words);
  h = Fnv1a(timeText, std::strlen(timeText), h);
  h = Fnv1a(asn.data(), asn.size(), h);
  return h;
}

int32_t Debit(int32_t purse, int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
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
  const std::string text = travik::ReplaceFields(
      loaded.bytes, {{prefix, std::to_string(balance)}, {prefix + "_count", std::to_string(count)}});
  // A debit never leaves a card that no read would take (a card at the size
  // limit grows by a digit): refused before anything is used up or written.
  const travik::ParseResult after = travik::ParseCard(text);
  if (!after.ok || after.card.serial != card.serial) return kRefused;
  uint32_t tradeNo = 0;
  if (!NextSamTradeNo(tradeNo)) return kIoError;
  std::string error;
  if (!travik::WriteFileAtomically(CardPath(), text, error)) return kIoError;
  *tac = MakeTac(card.serial, purse, amount, balance, count, tradeNo, timeText, asn);
  *samTradeNo = tradeNo;
  return kOk;
}

// Temporary files of a write that was interrupted (the process killed between
// creating and renaming them); the files they were to replace are whole. A
// writer holds the lock on its temporary file until it has renamed it (the
// card tool, or a debit in another program, may be writing right now): only
// one whose lock can be had, and that still bears its name, is a leftover.
void RemoveLeftoverTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    bool candidate = false;
    for (const char* prefix : {".card.tmp-", ".samtrade.tmp-"}) candidate = candidate || name.rfind(prefix, 0) == 0;
    if (!candidate) continue;
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && S_ISREG(named.st_mode))
      ::unlinkat(dfd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

extern "C" {

int32_t SetFirstRwd(int32_t firstRwd) {
  std::lock_guard lock(g_mutex);
  g.firstRwd = firstRwd;
  return kOk;
}

int32_t SetCompCardType(int32_t compType) {
  std::lock_guard lock(g_mutex);
  g.compType = compType;
  return kOk;
}

int32_t SetSysWorkMode(int32_t /*mode*/, const ReaderSetup* setup) {
  if (!setup) return kBadArgument;
  std::lock_guard lock(g_mutex);
  g.setup = *setup;
  // Keep copies of the texts: the caller's buffers may change or go.
  g.cardKey = setup->CardKey ? std::string(setup->CardKey, strnlen(setup->CardKey, 64)) : std::string();
  g.setup.CardKey = nullptr;
  g.setup.SetupCode = nullptr;
  g.haveSetup = true;
  return kOk;
}

int32_t RWD_Open(void) {
  std::lock_guard lock(g_mutex);
  g.open = false;
  g.found.reset();
  const std::string folder = travik::ReaderFolder(travik::ReaderIndexFromSettings());
  if (!IsDirectory(folder)) return kNotOpen;
  RemoveLeftoverTemporaries(folder);
  g.folder = folder;
  g.open = true;
  return kOk;
}

int32_t RWD_Close(void) {
  std::lock_guard lock(g_mutex);
  g.open = false;
  g.found.reset();
  return kOk;
}

int32_t FindCard(uint32_t* serial) {
  if (!serial) return -1;
  std::lock_guard lock(g_mutex);
  *serial = 0;
  g.found.reset();
  if (!g.open || !IsDirectory(g.folder)) return -1;  // no reader, or it was unplugged
  std::string bytes, error;
  bool missing = false;
  if (!travik::ReadWholeFile(CardPath(), bytes, error, &missing)) {
    if (missing) return 0;
    // Something is there that cannot be read: report a card so that the
    // read says why.
    const std::string path = CardPath();
    const uint32_t s = Fnv1a(path.data(), path.size());
    *serial = s ? s : 1;
    g.found = *serial;
    return 1;
  }
  const travik::ParseResult parsed = travik::ParseCard(bytes);
  if (parsed.ok) {
    *serial = parsed.card.serial;
    g.found = *serial;
    return parsed.card.type;
  }
  // A malformed card is still a card on the reader; its read reports the
  // fault. It goes by its serial line when that could be read.
  uint32_t s = parsed.serial.value_or(Fnv1a(bytes.data(), bytes.size()));
  *serial = s ? s : 1;
  g.found = *serial;
  return 1;
}

int32_t ReadAllCustomerInfo(CardInfo* info) {
  if (!info) return kBadArgument;
  std::lock_guard lock(g_mutex);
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

int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value, int32_t /*flag*/) {
  if ((purse != 1 && purse != 2) || !balance || !useCount) return kBadArgument;
  std::lock_guard lock(g_mutex);
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) return rc;
  *balance = purse == 1 ? loaded.card.account : loaded.card.subsidy;
  *useCount = purse == 1 ? loaded.card.accountCount : loaded.card.subsidyCount;
  if (value) *value = 0;
  return kOk;
}

int32_t GetSamTermId(unsigned char* termId) {
  if (!termId) return kBadArgument;
  std::lock_guard lock(g_mutex);
  std::memset(termId, 0, 8);
  Loaded loaded;
  std::string why;
  if (const int32_t rc = LoadFoundCard(loaded, why); rc != kOk) return rc;
  if (loaded.card.type != 8) return kNoSam;
  if (loaded.card.samTermId) std::memcpy(termId, loaded.card.samTermId->data(), 8);
  return kOk;
}

int32_t WriteAccountInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                         uint32_t* samTradeNo, int32_t /*flag*/) {
  std::lock_guard lock(g_mutex);
  return Debit(1, amount, cardAsn, timeText, tac, samTradeNo);
}

int32_t WriteSubsidyInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                         uint32_t* samTradeNo, int32_t /*flag*/) {
  std::lock_guard lock(g_mutex);
  return Debit(2, amount, cardAsn, timeText, tac, samTradeNo);
}

int32_t RWD_Beep(int32_t ms) {
  std::lock_guard lock(g_mutex);
  if (!g.open || !IsDirectory(g.folder)) return kNotOpen;
  const std::string path = g.folder + "/beeps";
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

}  // extern "C"
